#include "packet/long_texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "support/files.h"

namespace pak {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A text held and the same text placed in a file, read through a window of window bytes.
struct TwoTexts {
  TwoTexts(const std::string& text, size_t window) {
    WriteFile(dir / "t", "prefix" + text);
    EXPECT_TRUE(platform::File::Open(dir / "t", platform::OpenMode::kRead, &file).Ok());
    held.Hold(text);
    placed.Place(&file, 6, text.size(), window);
  }
  TempDir dir;
  platform::File file;
  TextBytes held, placed;
};

// Every operation on a text in a file gives what it gives on the text held, wherever the
// bytes lie against the edges of the windows.
TEST(TextBytes, InAFileReadsAsHeld) {
  std::mt19937 random(3);
  for (size_t window : {size_t{0}, size_t{600}, size_t{4096}}) {
    for (int round = 0; round < 30; ++round) {
      std::string text(random() % 20000, 'x');
      for (char& c : text) c = "ab\r\n"[random() % 4];
      TwoTexts t(text, window);
      const uint64_t n = text.size();
      for (int probe = 0; probe < 300; ++probe) {
        const uint64_t from = n == 0 ? 0 : random() % n;
        const uint64_t end = from + random() % (n - from + 1);
        const char c = "ab\r\n"[random() % 4];
        ASSERT_EQ(t.placed.Find(c, from, end), t.held.Find(c, from, end));
        ASSERT_EQ(t.placed.FindLast(c, end), t.held.FindLast(c, end));
        const size_t length = random() % (kMaxPiece + 1);
        ASSERT_EQ(t.placed.Piece(from, length), t.held.Piece(from, length));
        ASSERT_TRUE(t.placed.HasAt(from, text.substr(from, length)));
        if (from < n) {
          ASSERT_EQ(t.placed.At(from), text[from]);
        }
      }
      // Windows that overlap: each run of overlap + 1 bytes lies whole in one of them.
      const size_t overlap = random() % 200;
      std::string joined;
      uint64_t expected_at = 0;
      size_t stretches = 0;
      t.placed.ForEachWindow(0, n, overlap, [&](std::string_view bytes, uint64_t at) {
        EXPECT_EQ(bytes, std::string_view(text).substr(at, bytes.size()));
        EXPECT_EQ(at, expected_at);
        joined += bytes.substr(stretches == 0 ? 0 : overlap);
        expected_at = at + bytes.size() - overlap;
        ++stretches;
        return true;
      });
      EXPECT_EQ(joined, text) << "window " << window << ", overlap " << overlap;
      EXPECT_TRUE(t.placed.Error().Ok());
    }
  }
}

// A text whose file grew shorter reads as zeros where it is gone, and says so.
TEST(TextBytes, AFileThatGrewShorterIsAnError) {
  TwoTexts t(std::string(5000, 'x'), 0);
  ASSERT_EQ(::truncate((t.dir / "t").c_str(), 3006), 0);
  EXPECT_EQ(t.placed.Find('\0', 0, 5000), 3000u);
  EXPECT_TRUE(t.placed.Error().Is(ESTALE));
  EXPECT_TRUE(t.held.Error().Ok());
}

}  // namespace
}  // namespace pak
