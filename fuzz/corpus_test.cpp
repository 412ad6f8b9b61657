// Every stored fuzz input, the seeds and the findings kept as regressions, run through its
// target in the ordinary test suite.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(FuzzCorpus, Packet) {
  RunCorpus("packet", fuzz::Packet);
}
TEST(FuzzCorpus, Judgement) {
  RunCorpus("judgement", fuzz::Judgement);
}
TEST(FuzzCorpus, Config) {
  RunCorpus("config", fuzz::Config);
}
TEST(FuzzCorpus, Texts) {
  RunCorpus("texts", fuzz::Texts);
}
TEST(FuzzCorpus, FindUpper) {
  RunCorpus("find_upper", fuzz::FindUpperAgainstReference);
}
TEST(FuzzCorpus, Bundle) {
  RunCorpus("bundle", fuzz::Bundle);
}
TEST(FuzzCorpus, BundleAgainstUnzip) {
  RunCorpus("bundle_unzip", fuzz::BundleAgainstUnzip);
}

}  // namespace
