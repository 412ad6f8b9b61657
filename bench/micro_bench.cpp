// Micro-benchmarks of the hot paths of a scan: reading the messages of a buffered packet,
// indexing their lines, and the case-folding search for patterns. The input is one packet
// of made-up mail (the generator of the benchmark corpus), written to a temporary file.
//
//   build/release/bench/micro_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "checks/packet_scan.h"
#include "config/config.h"
#include "mail_maker.h"
#include "packet/buffered_stream.h"
#include "packet/packet_file.h"
#include "platform/text_out.h"
#include "util/dates.h"
#include "util/pattern_set.h"
#include "util/search.h"
#include "util/text.h"
#include "util/upper_case.h"

namespace {

constexpr uint64_t kSeed = 0x6d6963726f;
constexpr size_t kMessages = 500;

// The sample packet on disk and its messages in memory, made on first use and removed at
// exit.
struct Sample {
  std::string Path;
  uint64_t Bytes = 0;
  std::vector<std::unique_ptr<pak::PacketMessage>> Messages;
  uint64_t TextBytes = 0;

  Sample() {
    pakbench::MailMaker maker(kSeed);
    const std::string packet = maker.MakePacket(kMessages, UINT64_MAX);
    Path = (std::filesystem::temp_directory_path() /
            ("pak_micro_bench_" + std::to_string(getpid()) + ".pkt"))
               .string();
    std::ofstream(Path, std::ios::binary)
        .write(packet.data(), static_cast<std::streamsize>(packet.size()));
    Bytes = packet.size();
    pak::BufferedStream stream(Path, pak::StreamMode::kRead, 8192);
    pak::PacketFile file(stream);
    if (file.Open()) {
      while (auto message = file.NextMessage()) {
        TextBytes += message->TextLength;
        Messages.push_back(std::move(message));
      }
    }
  }
  ~Sample() {
    std::error_code error;
    std::filesystem::remove(Path, error);
  }
};

Sample& TheSample() {
  static Sample sample;
  return sample;
}

void ReportText(benchmark::State& state, uint64_t bytes, uint64_t messages) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["messages"] = benchmark::Counter(
      static_cast<double>(state.iterations() * messages), benchmark::Counter::kIsRate);
}

// A whole packet through its stream, message by message, with the stream buffer sizes of
// the copying writers (1,024), the viewer (2,048) and the scanner (8,192).
void BM_NextMessage(benchmark::State& state) {
  Sample& sample = TheSample();
  const auto buffer = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    pak::BufferedStream stream(sample.Path, pak::StreamMode::kRead, buffer);
    pak::PacketFile packet(stream);
    if (!packet.Open()) {
      state.SkipWithError("the sample packet cannot be read");
      break;
    }
    size_t count = 0;
    while (auto message = packet.NextMessage()) {
      benchmark::DoNotOptimize(message->TextLength);
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  ReportText(state, sample.Bytes, sample.Messages.size());
}
BENCHMARK(BM_NextMessage)->Arg(1024)->Arg(2048)->Arg(8192);

// The line index of every message, built afresh as for a message just read.
void BM_IndexLines(benchmark::State& state) {
  Sample& sample = TheSample();
  for (auto _ : state) {
    for (auto& message : sample.Messages) {
      std::vector<pak::LineRef>().swap(message->Lines);
      message->IndexLines();
      benchmark::DoNotOptimize(message->Lines.data());
    }
  }
  ReportText(state, sample.TextBytes, sample.Messages.size());
}
BENCHMARK(BM_IndexLines);

// One pattern that no message holds, searched over every text: the whole text is
// scanned, and a longer pattern skips further.
void BM_FindUpper(benchmark::State& state) {
  Sample& sample = TheSample();
  const std::string_view phrase = "pharmacy without prescription";
  const pak::Text pattern =
      pak::UpperText(pak::Text(phrase.substr(0, static_cast<size_t>(state.range(0)))));
  const pak::SkipTable skip = pak::BuildSkipTable(pattern);
  for (auto _ : state) {
    for (const auto& message : sample.Messages) {
      benchmark::DoNotOptimize(pak::FindUpper(message->TextView(), skip, pattern));
    }
  }
  ReportText(state, sample.TextBytes, sample.Messages.size());
}
BENCHMARK(BM_FindUpper)->Arg(4)->Arg(8)->Arg(16)->Arg(29);

// The first of K patterns that a text holds, patterns tried in order and the search ended
// at the first hit, as the scanner tries its TEXT patterns: the sets of 1, 10 and 100
// patterns of the benchmark corpus.
void BM_FindFirstPattern(benchmark::State& state) {
  Sample& sample = TheSample();
  struct Pattern {
    pak::Text Upper;
    pak::SkipTable Skip;
  };
  std::vector<Pattern> patterns;
  for (size_t i = 0; i < static_cast<size_t>(state.range(0)); ++i) {
    pak::Text upper = pak::UpperText(pak::Text(pakbench::SpamPhrases()[i]));
    patterns.push_back({upper, pak::BuildSkipTable(upper)});
  }
  uint64_t hits = 0;
  for (auto _ : state) {
    for (const auto& message : sample.Messages) {
      for (const Pattern& p : patterns) {
        if (pak::FindUpper(message->TextView(), p.Skip, p.Upper)) {
          ++hits;
          break;
        }
      }
    }
  }
  benchmark::DoNotOptimize(hits);
  ReportText(state, sample.TextBytes, sample.Messages.size());
}
BENCHMARK(BM_FindFirstPattern)->Arg(1)->Arg(10)->Arg(100);

// The search of the scanner for many patterns at once, on the message texts alone: a set
// of PhraseSets in one PatternSet, and every text searched for the lowest rank that
// occurs in it, as for a TEXT criterion.
void BM_PatternSet(benchmark::State& state, std::string_view name) {
  Sample& sample = TheSample();
  const pakbench::PhraseSet& phrases = pakbench::FindPhraseSet(name);
  pak::PatternSet set;
  for (size_t i = 0; i < phrases.Phrases.size(); ++i) {
    set.Add(pak::UpperText(pak::Text(phrases.Phrases[i])), static_cast<uint32_t>(i));
  }
  set.Build();
  uint64_t hits = 0;
  for (auto _ : state) {
    for (const auto& message : sample.Messages) {
      hits += set.Search(message->TextView()) != pak::PatternSet::kNone;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetLabel(std::string(phrases.Label));
  ReportText(state, sample.TextBytes, sample.Messages.size());
}
BENCHMARK_CAPTURE(BM_PatternSet, 1, "1");
BENCHMARK_CAPTURE(BM_PatternSet, 10, "10");
BENCHMARK_CAPTURE(BM_PatternSet, 10 - 4, "10-4");
BENCHMARK_CAPTURE(BM_PatternSet, 10 - 2, "10-2");
BENCHMARK_CAPTURE(BM_PatternSet, 100, "100");
BENCHMARK_CAPTURE(BM_PatternSet, 100 - short, "100-short");
BENCHMARK_CAPTURE(BM_PatternSet, 1000, "1000");

// Making a pattern: upper-casing its text and building its skip table, once per pattern
// line of a configuration.
void BM_MakePattern(benchmark::State& state) {
  const pak::Text text("Risk Free Investment");
  for (auto _ : state) {
    pak::Text upper = pak::UpperText(text);
    pak::SkipTable skip = pak::BuildSkipTable(upper);
    benchmark::DoNotOptimize(skip.data());
  }
}
BENCHMARK(BM_MakePattern);

// The whole verdict on each message of the sample, as the scan gives it: every structural
// check and 10 or 100 TEXT patterns, through a log that writes nothing. The line index
// and the finder results are cleared before each message so that it is judged as if just
// read.
void BM_JudgeMessage(benchmark::State& state) {
  const Sample& sample = TheSample();
  const auto phrases = pakbench::SpamPhrases();
  const size_t patterns = static_cast<size_t>(state.range(0));
  std::string config =
      "LOGONLY\nLOGLEVEL=0\nSCREENLEVEL=0\nAGE=3650\nDATE=BAD\nONEORIGIN\nONEPATH\n"
      "WRONGMSGID\nWRONGPATH=NET\nCIRCULAR=ALL\nMYADDRESS=250/99\n"
      "FORCEDPATH=251/5 TO 251/1\nKNOWNUSER=Hilde Sommerfeld FROM 250/12\nPACKETS=x\n";
  for (size_t i = 0; i < patterns && i < phrases.size(); ++i) {
    config += "TEXT=" + std::string(phrases[i]) + "\n";
  }
  std::string path = sample.Path + ".cfg";
  std::ofstream(path) << config;
  std::string out, err;
  platform::TextOut out_stream(&out), err_stream(&err);
  pak::Log log(out_stream, err_stream);
  pak::Configuration configuration;
  if (pak::ReadConfiguration({path}, configuration, log).Result != pak::ConfigResult::kOk) {
    state.SkipWithError("configuration rejected");
    return;
  }
  std::filesystem::remove(path);
  for (auto _ : state) {
    uint32_t number = 0;
    for (const auto& message : sample.Messages) {
      pak::PacketMessage& m = *message;
      m.Lines.clear();
      m.AreaLine = m.MsgIdLine = m.OriginLine = m.TearLine = m.PathFirst = m.PathCount =
          pak::NotSearched;
      pak::CheckContext context;
      context.MessageNumber = ++number;
      context.Message = &m;
      context.PacketOrigin = pak::PacketAddress{0, 250, 12, 0};
      benchmark::DoNotOptimize(pak::JudgeMessage(configuration, log, context));
    }
  }
  ReportText(state, sample.TextBytes, sample.Messages.size());
}
BENCHMARK(BM_JudgeMessage)->Arg(10)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
  pak::StartDates();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
