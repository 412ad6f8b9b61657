// Every stored fuzz input, the seeds and the findings kept as regressions, run through its
// target in the ordinary test suite.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

using Target = int (*)(const uint8_t*, size_t);

void RunCorpus(const std::string& name, Target target) {
  int inputs = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    std::filesystem::path dir = std::filesystem::path(FUZZ_DIR) / kind / name;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0) << "no inputs for " << name;
}

struct Corpus {
  const char* Name;
  Target Run;
};

void PrintTo(const Corpus& corpus, std::ostream* out) {
  *out << corpus.Name;
}

constexpr Corpus kCorpora[] = {
    {"packet", fuzz::Packet},
    {"judgement", fuzz::Judgement},
    {"config", fuzz::Config},
    {"texts", fuzz::Texts},
    {"find_upper", fuzz::FindUpperAgainstReference},
    {"bundle", fuzz::Bundle},
    {"bundle_unzip", fuzz::BundleAgainstUnzip},
    {"names", fuzz::Names},
    {"command_line", fuzz::CommandLine},
    {"report", fuzz::Report},
};

class FuzzCorpus : public testing::TestWithParam<Corpus> {};

TEST_P(FuzzCorpus, EveryStoredInput) {
  RunCorpus(GetParam().Name, GetParam().Run);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(kCorpora),
                         [](const testing::TestParamInfo<Corpus>& corpus) {
                           return std::string(corpus.param.Name);
                         });

}  // namespace
