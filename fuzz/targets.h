#pragma once

// The fuzz targets: each takes one input of arbitrary bytes, runs it through a part of
// the suite and checks what must always hold. A finding is a crash, a sanitizer report
// or a broken check (abort). The same functions run over the stored corpora in the
// ordinary test suite, so that every input ever found stays a regression test.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The bytes as a packet file: every message read, indexed, searched by every finder,
// listed both ways and dated.
int Packet(const uint8_t* data, size_t size);
// The bytes as a packet judged by a configuration that switches every check on.
int Judgement(const uint8_t* data, size_t size);
// The bytes as a configuration file; an abort is a normal outcome.
int Config(const uint8_t* data, size_t size);
// The bytes as texts for the number, address, word, date and file-name readers.
int Texts(const uint8_t* data, size_t size);
// The bytes as a bundle, judged by a configuration that switches every check on, and
// unpacked or renamed as its verdicts say.
int Bundle(const uint8_t* data, size_t size);
// The bytes as a bundle judged by a configuration without rules: when it is called clean,
// every file that a model of unzip -j or of a streaming reader extracts from it must be a
// packet that was judged, name and bytes. Its members are inflated both ways too, which
// must agree.
int BundleAgainstUnzip(const uint8_t* data, size_t size);
// FindUpper against a plain search on a pattern and a span taken from the bytes.
int FindUpperAgainstReference(const uint8_t* data, size_t size);

}  // namespace fuzz
