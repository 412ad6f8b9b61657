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
// The bytes as a file name, a file set and an extension (NUL between them): work names read
// back as they were written, the names a rename, an unpacking or a kept bundle gives are
// never taken for input, a name pattern that meets one of them is told of, and name
// patterns match as a plain reference does.
int Names(const uint8_t* data, size_t size);
// The bytes as the command line of one of the programs (the first byte chooses paksift,
// paktrim or pakview; NUL between the arguments), run in a directory of packets, a bundle
// and a configuration: nothing outside it is touched, every message stays in exactly one
// visible file, a dry run or a check changes nothing, and a trim either goes through with
// the old packet kept as its backup or changes nothing.
int CommandLine(const uint8_t* data, size_t size);
// The bytes as a packet, named by its first line (up to a NUL), judged by a configuration
// that switches every check on and its findings written to a report: one line of valid
// JSON for each finding, whatever bytes the names, subject and packet name hold.
int Report(const uint8_t* data, size_t size);

}  // namespace fuzz
