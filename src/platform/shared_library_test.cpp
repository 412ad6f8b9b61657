#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

TEST(SharedLibrary, GivesTheFunctionsOfALibraryAndSaysWhatIsMissing) {
  SharedLibrary libc("libc.so.6");
  ASSERT_TRUE(libc.Loaded()) << libc.Error();
  auto length = libc.Function<size_t (*)(const char*)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("bundle"), 6u);
  EXPECT_EQ(libc.Error(), "");
  EXPECT_EQ(libc.Function<void (*)()>("no_such_function_here"), nullptr);
  EXPECT_EQ(libc.Error(), "libc.so.6 has no no_such_function_here");

  SharedLibrary missing("libno-such-library.so.9");
  EXPECT_FALSE(missing.Loaded());
  EXPECT_NE(missing.Error().find("libno-such-library.so.9"), std::string::npos) << missing.Error();
  EXPECT_EQ(missing.Function<void (*)()>("strlen"), nullptr);
}

// The seam of the tests: a library the hook names cannot be opened, others can.
TEST(SharedLibrary, ALibraryTheHookNamesIsMissing) {
  SetMissingLibraryHook([](const std::string& soname) { return soname == "libc.so.6"; });
  SharedLibrary libc("libc.so.6");
  SharedLibrary libm("libm.so.6");
  SetMissingLibraryHook(nullptr);
  EXPECT_FALSE(libc.Loaded());
  EXPECT_EQ(libc.Error(), "libc.so.6: cannot open shared object file: No such file or directory");
  EXPECT_EQ(libc.Function<size_t (*)(const char*)>("strlen"), nullptr);
  EXPECT_TRUE(libm.Loaded()) << libm.Error();
  EXPECT_TRUE(SharedLibrary("libc.so.6").Loaded());
}

}  // namespace
}  // namespace platform
