#include "util/file_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "support/files.h"

namespace pak {
namespace {

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Strings = std::vector<std::string>;

// Walks the set and gives each visit as prefix + "|" + name, checking on the way that
// prefix + name is the path of an existing entry. The walk's result goes to *walked, or
// must be success.
Strings Visits(const std::string& set, uint8_t attributes = 0, uint8_t mask = 0,
               bool recurse = false, platform::Status* walked = nullptr) {
  Strings visits;
  platform::Status status =
      WalkFileSet(set, attributes, mask, recurse,
                  [&visits](const std::string& prefix, const platform::DirectoryEntry& entry) {
                    EXPECT_TRUE(Exists(prefix + entry.Name)) << prefix << entry.Name;
                    visits.push_back(prefix + "|" + entry.Name);
                  });
  if (walked) {
    *walked = status;
  } else {
    EXPECT_TRUE(status.Ok()) << set << ": " << status.Reason();
  }
  return visits;
}

// The expected visits below a temporary directory: base + "/" before each.
Strings Below(const TempDir& base, const Strings& visits) {
  Strings full;
  for (const std::string& visit : visits) full.push_back(base / visit);
  return full;
}

void MakeDir(const std::string& path) {
  std::filesystem::create_directories(path);
}

// Makes path the current directory for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

TEST(WalkFileSet, VisitsEveryMatchingFileOfTheDirectoryWithItsPrefix) {
  TempDir t;
  MakeDir(t / "in/sub");
  MakeDir(t / "in/dir.pkt");
  for (const char* name : {"b.pkt", "a.pkt", "c.txt", "sub/d.pkt", "dir.pkt/e.pkt"}) {
    WriteFile(t / "in" + "/" + name, name);
  }
  EXPECT_EQ(Visits(t / "in/*.pkt"), Below(t, {"in/|a.pkt", "in/|b.pkt"}))
      << "neither the directory dir.pkt nor the files below the set's directory";
}

TEST(WalkFileSet, MatchesNamesWithWildcardsAndWithoutCase) {
  TempDir t;
  const std::string long_name = std::string(100, 'n') + ".packet";
  for (const std::string& name :
       {std::string("0000abcd.pkt"), std::string("0000ABCE.PKT"), std::string("a.b.pkt"),
        std::string("x.pk"), std::string("readme"), std::string("longfile.pkt"),
        std::string("longfilename.pkt"), long_name}) {
    WriteFile(t / name, "");
  }
  const struct {
    std::string pattern;
    Strings names;
  } cases[] = {
      {"*.PKT", {"0000ABCE.PKT", "0000abcd.pkt", "a.b.pkt", "longfile.pkt", "longfilename.pkt"}},
      {"0000ABC?.pkt", {"0000ABCE.PKT", "0000abcd.pkt"}},
      {"?.pk", {"x.pk"}},
      {"?.pk?", {}},
      {"*.pk?", {"0000ABCE.PKT", "0000abcd.pkt", "a.b.pkt", "longfile.pkt", "longfilename.pkt"}},
      {"*.*",
       {"0000ABCE.PKT", "0000abcd.pkt", "a.b.pkt", "longfile.pkt", "longfilename.pkt", long_name,
        "readme", "x.pk"}},
      {"*",
       {"0000ABCE.PKT", "0000abcd.pkt", "a.b.pkt", "longfile.pkt", "longfilename.pkt", long_name,
        "readme", "x.pk"}},
      {"README", {"readme"}},
      {"LongFileName.pkt", {"longfilename.pkt"}},
      {long_name, {long_name}},
      {"*.arc", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Strings expected;
    for (const std::string& name : c.names) expected.push_back(t.Path() + "/|" + name);
    EXPECT_EQ(Visits(t / c.pattern), expected) << '"' << c.pattern << '"';
  }
}

TEST(WalkFileSet, BarePatternSearchesTheCurrentDirectory) {
  TempDir t;
  MakeDir(t / "sub");
  WriteFile(t / "a.pkt", "");
  WriteFile(t / "sub/b.pkt", "");
  InDirectory here(t.Path());
  EXPECT_EQ(Visits("*.pkt"), (Strings{"|a.pkt"}));
  EXPECT_EQ(Visits("*.pkt", 0, 0, true), (Strings{"|a.pkt", "sub/|b.pkt"}));
  EXPECT_EQ(Visits("sub\\*.pkt"), (Strings{"sub/|b.pkt"}));
}

TEST(WalkFileSet, BackslashesSeparateDirectoriesAndReachTheVisitorAsSlashes) {
  TempDir t;
  MakeDir(t / "in/sub");
  WriteFile(t / "in/a.pkt", "");
  WriteFile(t / "in/sub/b.pkt", "");
  const struct {
    std::string set;
    Strings visits;
  } cases[] = {
      {"in\\*.pkt", {"in/|a.pkt"}},
      {"in\\sub\\*.pkt", {"in/sub/|b.pkt"}},
      {"in/sub\\*.pkt", {"in/sub/|b.pkt"}},
      {"in\\sub/*.pkt", {"in/sub/|b.pkt"}},
      {"in\\", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Visits(t / c.set), Below(t, c.visits)) << c.set;
  }
  EXPECT_EQ(Visits(t / "in\\*.pkt", 0, 0, true), Below(t, {"in/|a.pkt", "in/sub/|b.pkt"}));
}

TEST(WalkFileSet, DirectoryNamedWithoutPatternIsTheLastNameOfTheSet) {
  TempDir t;
  MakeDir(t / "in");
  WriteFile(t / "in/a.pkt", "");
  EXPECT_EQ(Visits(t / "in"), Strings{}) << "a plain search does not return directories";
  EXPECT_EQ(Visits(t / "in", platform::kAttrDirectory), Below(t, {"|in"}));
  EXPECT_EQ(Visits(t / "in/"), Strings{}) << "an empty pattern matches no name";
}

TEST(WalkFileSet, ColonEndsTheDirectoryPartWhichNamesADirectoryOfThatName) {
  TempDir t;
  MakeDir(t / "X:/sub");
  WriteFile(t / "X:/Y.PKT", "inside");
  WriteFile(t / "X:Y.PKT", "beside");
  WriteFile(t / "X:/sub/Z.PKT", "");
  InDirectory here(t.Path());
  Strings paths;
  ASSERT_TRUE(
      WalkFileSet("X:Y.PKT", 0, 0, false,
                  [&paths](const std::string& prefix, const platform::DirectoryEntry& entry) {
                    paths.push_back(prefix + entry.Name);
                  })
          .Ok());
  ASSERT_EQ(paths, Strings{"X:/Y.PKT"});
  EXPECT_EQ(ReadFile(paths[0]), "inside");
  EXPECT_EQ(Visits("X:*.pkt", 0, 0, true), (Strings{"X:/|Y.PKT", "X:/sub/|Z.PKT"}));
  EXPECT_EQ(Visits("X:\\sub\\*.pkt"), Strings{"X:/sub/|Z.PKT"});
}

TEST(WalkFileSet, AttributesAgreeWithTheSearchAttributesUnderTheMask) {
  TempDir t;
  MakeDir(t / "dir");
  MakeDir(t / ".hidden-dir");
  WriteFile(t / "a.pkt", "");
  WriteFile(t / ".h.pkt", "");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  using namespace platform;
  const struct {
    uint8_t attributes;
    uint8_t mask;
    Strings names;
  } cases[] = {
      {0, 0, {"a.pkt"}},
      {0, 0xFF, {"a.pkt"}},
      {kAttrHidden, kAttrHidden, {".h.pkt"}},
      {kAttrHidden, 0, {".h.pkt", "a.pkt"}},
      {kAttrSystem, kAttrSystem, {"fifo"}},
      {kAttrDirectory, kAttrDirectory, {"dir"}},
      {kAttrDirectory | kAttrHidden, kAttrDirectory | kAttrHidden, {".", "..", ".hidden-dir"}},
      {kAttrDirectory | kAttrHidden | kAttrSystem,
       0,
       {".", "..", ".h.pkt", ".hidden-dir", "a.pkt", "dir", "fifo"}},
      {kAttrReadOnly, kAttrReadOnly, {}},
  };
  for (const auto& c : cases) {
    Strings expected;
    for (const std::string& name : c.names) expected.push_back(t.Path() + "/|" + name);
    EXPECT_EQ(Visits(t / "*", c.attributes, c.mask), expected)
        << "attributes " << int{c.attributes} << ", mask " << int{c.mask};
  }
}

TEST(WalkFileSet, RecursionWalksEachDirectoryBeforeItsSubdirectoriesInNameOrder) {
  TempDir t;
  for (const char* dir : {"in/b/b2", "in/a", "in/m.pkt", "in/.hidden", "in/b/.hidden"}) {
    MakeDir(t / dir);
  }
  for (const char* file :
       {"in/z.pkt", "in/a.pkt", "in/.h.pkt", "in/x.txt", "in/b/c.pkt", "in/b/b2/d.pkt",
        "in/a/e.pkt", "in/m.pkt/g.pkt", "in/.hidden/f.pkt", "in/b/.hidden/f.pkt", "in/b/.h.pkt"}) {
    WriteFile(t / file, "");
  }
  const struct {
    uint8_t attributes;
    uint8_t mask;
    Strings visits;
  } cases[] = {
      {0,
       0,
       {"in/|a.pkt", "in/|z.pkt", "in/a/|e.pkt", "in/b/|c.pkt", "in/b/b2/|d.pkt",
        "in/m.pkt/|g.pkt"}},
      {platform::kAttrHidden, platform::kAttrHidden, {"in/|.h.pkt", "in/b/|.h.pkt"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Visits(t / "in/*.pkt", c.attributes, c.mask, true), Below(t, c.visits))
        << "attributes " << int{c.attributes} << "; hidden directories are never entered";
  }
  EXPECT_EQ(Visits(t / "in/*.pkt"), Below(t, {"in/|a.pkt", "in/|z.pkt"})) << "no recursion";
}

TEST(WalkFileSet, ADirectoryThatCannotBeReadFailsAndVisitsNothing) {
  TempDir t;
  WriteFile(t / "a.pkt", "");
  MakeDir(t / "locked");
  WriteFile(t / "locked/b.pkt", "");
  // The tests may run as root, whom permissions do not stop: the refusal is injected.
  platform::SetFaultHook([&t](platform::Op op, const std::string& path) {
    return op == platform::Op::kOpen && path == t / "locked/" ? EACCES : 0;
  });
  const struct {
    std::string set;
    int error;
  } cases[] = {
      {t / "none/*.pkt", ENOENT},
      {t / "none/deeper/*.pkt", ENOENT},
      {t / "a.pkt/*", ENOTDIR},
      {t / "locked/*.pkt", EACCES},
      {t / "locked\\*.pkt", EACCES},
      {t / "*.txt", 0},  // a directory that holds no match is no failure
  };
  for (const auto& c : cases) {
    for (bool recurse : {false, true}) {
      platform::Status walked;
      EXPECT_EQ(Visits(c.set, 0, 0, recurse, &walked), Strings{}) << c.set;
      EXPECT_EQ(walked.Errno(), c.error) << c.set << (recurse ? " recursing" : "");
    }
  }
  // Below the set's directory, one that cannot be read is passed over.
  platform::Status walked;
  EXPECT_EQ(Visits(t / "*.pkt", 0, 0, true, &walked), Below(t, {"|a.pkt"}));
  EXPECT_TRUE(walked.Ok()) << walked.Reason();
  platform::SetFaultHook(nullptr);
  EXPECT_EQ(Visits(t / "*.pkt", 0, 0, true), Below(t, {"|a.pkt", "locked/|b.pkt"}));
}

TEST(WalkFileSet, FilesRenamedOrCreatedByTheVisitorAreNotVisitedAgain) {
  TempDir t;
  for (const char* name : {"1.pkt", "2.pkt", "3.pkt"}) WriteFile(t / name, name);
  Strings visited;
  ASSERT_TRUE(
      WalkFileSet(t / "*.pkt", 0, 0, false,
                  [&visited](const std::string& prefix, const platform::DirectoryEntry& entry) {
                    visited.push_back(entry.Name);
                    // Both names sort after every original one and match the pattern.
                    std::filesystem::rename(prefix + entry.Name, prefix + "9" + entry.Name);
                    WriteFile(prefix + "8" + entry.Name, "");
                  })
          .Ok());
  EXPECT_EQ(visited, (Strings{"1.pkt", "2.pkt", "3.pkt"}));
  EXPECT_EQ(ListDir(t.Path()),
            (Strings{"81.pkt", "82.pkt", "83.pkt", "91.pkt", "92.pkt", "93.pkt"}));
}

}  // namespace
}  // namespace pak
