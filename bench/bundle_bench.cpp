// Micro-benchmarks of reading bundles: the inflate floors (zlib's stream, libdeflate whole,
// each with its CRC-32) and the bundle reader's own read of every entry, then the judging of
// a bundle against that of its packets bare, on one thread. The input is one ZIP bundle of
// eight packets of made-up mail of about 400 KB each, deflated as zip does, written to a
// temporary file. Bytes per second count the packets' bytes, decoded.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/zip_inflate.h"
#include "checks/packet_scan.h"
#include "config/config.h"
#include "mail_maker.h"
#include "platform/text_out.h"
#include "scanner/bundle_scan.h"
#include "scanner/parallel_scan.h"
#include "support/bundle_builder.h"
#include "util/dates.h"

namespace {

constexpr size_t kPackets = 8;

struct BundleSample {
  std::string Dir;
  std::string Bundle;                   // its path
  std::vector<std::string> Packets;     // the bare packets' paths
  std::vector<std::string> Plain;       // their bytes
  std::vector<std::string> Compressed;  // their raw deflate streams
  uint64_t Bytes = 0;
  std::string Out, Err;
  platform::TextOut OutStream{&Out}, ErrStream{&Err};
  pak::Log Logger{OutStream, ErrStream};
  pak::Configuration Config;

  BundleSample() {
    pak::StartDates();
    Dir =
        (std::filesystem::temp_directory_path() / ("pak_bundle_bench_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(Dir);
    pakbench::MailMaker maker(0x62756e646c65);
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < kPackets; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "0000f%03zx.pkt", i);
      Plain.push_back(maker.MakePacket(100000, 400 * 1024));
      Compressed.push_back(testing_support::Deflated(Plain.back()));
      Bytes += Plain.back().size();
      Packets.push_back(Dir + "/" + name);
      std::ofstream(Packets.back(), std::ios::binary) << Plain.back();
      files.emplace_back(name, Plain.back());
    }
    Bundle = Dir + "/00000001.mo0";
    std::ofstream(Bundle, std::ios::binary) << testing_support::ZipOf(files);
    // One phrase, as the commonest rule; the lines go nowhere.
    const std::string config = Dir + "/t.cfg";
    std::ofstream(config) << "LOGLEVEL=1\nSCREENLEVEL=0\nSTOPPACKET\nTEXT=pharmacy without "
                             "prescription\nBUNDLES=x\n";
    if (pak::ReadConfiguration({config}, Config, Logger).Result != pak::ConfigResult::kOk) {
      std::abort();
    }
  }
  ~BundleSample() {
    std::error_code error;
    std::filesystem::remove_all(Dir, error);
  }
};

BundleSample& TheBundle() {
  static BundleSample sample;
  return sample;
}

void Report(benchmark::State& state, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// zlib's inflate of every packet as a stream through a 16 KB buffer, with its CRC-32: the
// floor of a reader that streams.
void BM_ZlibInflate(benchmark::State& state) {
  BundleSample& sample = TheBundle();
  std::vector<unsigned char> out(16 * 1024);
  for (auto _ : state) {
    for (const std::string& compressed : sample.Compressed) {
      z_stream z{};
      inflateInit2(&z, -MAX_WBITS);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
      z.avail_in = static_cast<uInt>(compressed.size());
      uLong crc = crc32(0, nullptr, 0);
      int status = Z_OK;
      while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - z.avail_out));
      }
      inflateEnd(&z);
      benchmark::DoNotOptimize(crc);
    }
  }
  Report(state, sample.Bytes);
}
BENCHMARK(BM_ZlibInflate);

// libdeflate's inflate of every packet whole, with its CRC-32.
void BM_LibdeflateInflate(benchmark::State& state) {
  BundleSample& sample = TheBundle();
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::vector<char> out(1 << 20);
  for (auto _ : state) {
    for (size_t i = 0; i < sample.Compressed.size(); ++i) {
      size_t made = 0;
      libdeflate_deflate_decompress(decompressor, sample.Compressed[i].data(),
                                    sample.Compressed[i].size(), out.data(), out.size(), &made);
      benchmark::DoNotOptimize(libdeflate_crc32(0, out.data(), made));
    }
  }
  libdeflate_free_decompressor(decompressor);
  Report(state, sample.Bytes);
}
BENCHMARK(BM_LibdeflateInflate);

// The bundle reader: the archive's structure, then every entry read through 16 KB blocks to
// its checked end.
void BM_BundleReader(benchmark::State& state) {
  BundleSample& sample = TheBundle();
  platform::File file;
  if (!platform::File::Open(sample.Bundle, platform::OpenMode::kReadPacket, &file).Ok()) {
    state.SkipWithError("the bundle cannot be opened");
    return;
  }
  std::vector<char> block(16 * 1024);
  for (auto _ : state) {
    pak::BundleReader reader;
    if (!reader.Open(file, 16 * 1024)) {
      state.SkipWithError(reader.Error().c_str());
      break;
    }
    pak::BundleEntry entry;
    while (reader.Next(&entry)) {
      size_t got = 0;
      while (reader.ReadData(block.data(), block.size(), &got) && got > 0) {
        benchmark::DoNotOptimize(block.data());
      }
    }
  }
  Report(state, sample.Bytes);
}
BENCHMARK(BM_BundleReader);

// A member reader on every entry, inflating whole or streaming: the reader's two ways.
void BM_ZipMemberReader(benchmark::State& state) {
  BundleSample& sample = TheBundle();
  platform::File file;
  if (!platform::File::Open(sample.Bundle, platform::OpenMode::kReadPacket, &file).Ok()) {
    state.SkipWithError("the bundle cannot be opened");
    return;
  }
  const pak::ZipArchive archive =
      pak::ReadZipArchive(file, std::filesystem::file_size(sample.Bundle),
                          {pak::kMaxBundleEntries, pak::kMaxBundleDirectory, 1u << 30});
  std::vector<char> block(16 * 1024);
  pak::ZipMemberReader reader(16 * 1024, state.range(0) == 1);
  for (auto _ : state) {
    for (const pak::ZipMember& member : archive.Members) {
      reader.Start(file, member);
      size_t got = 0;
      while (reader.Read(block.data(), block.size(), &got) && got > 0) {
        benchmark::DoNotOptimize(block.data());
      }
    }
  }
  state.SetLabel(state.range(0) == 1 ? "libdeflate, whole" : "zlib, streamed");
  Report(state, sample.Bytes);
}
BENCHMARK(BM_ZipMemberReader)->Arg(1)->Arg(0);

// The judging of the bundle with one phrase on this thread, and of its packets bare.
void BM_JudgeBundle(benchmark::State& state) {
  BundleSample& sample = TheBundle();
  for (auto _ : state) {
    pak::PacketJob job(sample.Bundle, sample.Logger);
    pak::JudgeBundle(sample.Config, job, false);
    if (!job.Bundle || !job.Bundle->Error.empty()) {
      state.SkipWithError("the bundle was not judged");
      break;
    }
    benchmark::DoNotOptimize(job.Bundle->MessagesChecked);
  }
  Report(state, sample.Bytes);
}
BENCHMARK(BM_JudgeBundle);

void BM_JudgeBarePackets(benchmark::State& state) {
  BundleSample& sample = TheBundle();
  for (auto _ : state) {
    for (const std::string& path : sample.Packets) {
      pak::PacketJob job(path, sample.Logger);
      pak::JudgePacket(sample.Config, sample.Logger, job, 16 * 1024, false);
      benchmark::DoNotOptimize(job.Result.MessageCount);
    }
  }
  Report(state, sample.Bytes);
}
BENCHMARK(BM_JudgeBarePackets);

}  // namespace
