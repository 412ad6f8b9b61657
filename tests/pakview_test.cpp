// End-to-end tests of pakview on real files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/packet_builder.h"
#include "support/plain_lines.h"
#include "support/run_program.h"

namespace {

using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::PlainLines;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kEquals = std::string(72, '=') + "\n";
const std::string kDashes = std::string(72, '-') + "\n";

RunResult View(const TempDir& dir, std::vector<std::string> args, RunOptions options = {}) {
  options.WorkingDirectory = dir.Path();
  return RunProgram(PAKVIEW_PATH, args, options);
}

// What pakview writes for one message of the builder's defaults with this text.
std::string Listed(int number, const std::string& path, const Message& m,
                   const std::string& lines) {
  return kDashes + "Message " + std::to_string(number) + " in " + path + "\n" +
         "Attributes:  \n"
         "From:        " +
         m.From + " at " + std::to_string(m.OrigNet) + "/" + std::to_string(m.OrigNode) + "\n" +
         "To:          " + m.To + " at " + std::to_string(m.DestNet) + "/" +
         std::to_string(m.DestNode) + "\n" + "Subject:     " + m.Subject + "\n" +
         "Date:        " + m.DateTime + "\n" + kDashes + lines;
}

TEST(Pakview, ListsAPacketOfTwoMessagesLineByLine) {
  TempDir dir;
  Message first, second;
  first.Text = "AREA:TEST\rHello\r\nthere\r";
  second.From = "Ann";
  second.Subject = "Second";
  second.Text = "no CR at the end";
  WriteFile(dir / "0000abcd.pkt", PacketBuilder().Add(first).Add(second).Terminator().Bytes());
  RunResult r = View(dir, {"0000abcd.pkt"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n");
  EXPECT_EQ(r.Out, kEquals + "Packet 0000abcd.pkt\n" +
                       Listed(1, "0000abcd.pkt", first, "AREA:TEST\nHello\nthere\n") +
                       Listed(2, "0000abcd.pkt", second, "no CR at the end\n"));
}

TEST(Pakview, RandomTextsAreListedAsThePlainWayListsThemIntoPipesAndFiles) {
  TempDir dir;
  std::mt19937 random(2024);
  PacketBuilder packet;
  std::string expected = kEquals + "Packet p.pkt\n";
  for (int n = 1; n <= 300; ++n) {
    Message m;
    const char* ends[] = {"\r", "\r\n", "\n", ""};
    for (int line = static_cast<int>(random() % 30); line > 0; --line) {
      const size_t length = random() % 3 == 0 ? 240 + random() % 21 : random() % 90;
      for (size_t k = 0; k < length; ++k) m.Text += static_cast<char>(' ' + random() % 95);
      m.Text += ends[random() % 4];
    }
    if (random() % 20 == 0) m.Text.clear();
    if (random() % 20 == 0) m.Text += std::string(1000 + random() % 5000, 'x');
    packet.Add(m);
    expected += Listed(n, "p.pkt", m, PlainLines(m.Text));
  }
  WriteFile(dir / "p.pkt", packet.Terminator().Bytes());
  RunResult to_pipe = View(dir, {"p.pkt"});
  EXPECT_EQ(to_pipe.ExitCode, 0);
  EXPECT_TRUE(to_pipe.Out == expected) << "the listing differs from the plain one";
  RunOptions file;
  file.StdoutFile = dir / "listing.txt";
  View(dir, {"p.pkt"}, file);
  EXPECT_TRUE(testing_support::ReadFile(dir / "listing.txt") == expected) << "in a file";
}

TEST(Pakview, PacketsThatHoldNoMessage) {
  struct {
    const char* name;
    std::string bytes;
    std::string listing;
  } cases[] = {
      {"58 bytes", testing_support::HeaderBytes(), "\n"},
      {"header and terminator", testing_support::HeaderBytes() + std::string(2, '\0'), "\n"},
      {"57 bytes", std::string(57, '\0'),
       "\nUnable to read p.pkt: shorter than a packet header (57 bytes)\nProblem reading file.\n"},
      {"empty", "",
       "\nUnable to read p.pkt: shorter than a packet header (0 bytes)\nProblem reading file.\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "p.pkt", c.bytes);
    RunResult r = View(dir, {"p.pkt"});
    EXPECT_EQ(r.ExitCode, 0) << c.name;
    EXPECT_EQ(r.Out, kEquals + "Packet p.pkt" + c.listing) << c.name;
  }
}

TEST(Pakview, SameFileTwiceIsListedTwiceNumberedFromOne) {
  TempDir dir;
  WriteFile(dir / "p.pkt", PacketBuilder().AddNumbered(2).Terminator().Bytes());
  RunResult r = View(dir, {"p.pkt", "p.pkt"});
  std::string once = r.Out.substr(0, r.Out.size() / 2);
  EXPECT_EQ(r.Out, once + once);
  EXPECT_NE(once.find("Message 2 in p.pkt\n"), std::string::npos);
}

TEST(Pakview, WildcardsPrefixesAndHiddenFiles) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  std::string packet = PacketBuilder().AddNumbered(1).Terminator().Bytes();
  for (const char* name : {"in/0000abcd.pkt", "in/0000ABCE.PKT", "in/.hidden.pkt", "in/x.txt"}) {
    WriteFile(dir / name, packet);
  }
  ::mkdir((dir / "in/sub.pkt").c_str(), 0755);
  RunResult r = View(dir, {"in/*.PKT"});
  EXPECT_EQ(r.ExitCode, 0);
  std::vector<std::string> headings;
  for (size_t at = r.Out.find("Packet "); at != std::string::npos;
       at = r.Out.find("Packet ", at + 1)) {
    headings.push_back(r.Out.substr(at, r.Out.find('\n', at) - at));
  }
  EXPECT_EQ(headings,
            (std::vector<std::string>{"Packet in/0000ABCE.PKT", "Packet in/0000abcd.pkt"}));
}

TEST(Pakview, FileSetsThatNameNothingToList) {
  struct {
    const char* file_set;
    std::string complaint;  // on standard error after the banner
  } cases[] = {
      {"*.pkt", ""},  // an empty directory is no mistake
      {"in/*.xyz", ""},
      {"nothing.pkt", "pakview: nothing.pkt: No such file or directory\n"},
      {"in", "pakview: in: Is a directory\n"},
      {"in/", "pakview: in/: Is a directory\n"},
      {"in/sub.pkt", "pakview: in/sub.pkt: Is a directory\n"},
      {"missing/*.pkt", "pakview: missing/*.pkt: No such file or directory\n"},
      {"missing/a.pkt", "pakview: missing/a.pkt: No such file or directory\n"},
      {"in/p.pkt/*.pkt", "pakview: in/p.pkt/*.pkt: Not a directory\n"},
      {"in\\sub.pkt", "pakview: in\\sub.pkt: Is a directory\n"},
      // A file set gives no hidden file, also when it names one exactly, in any case.
      {"in/.h.pkt", "pakview: in/.h.pkt: a hidden file (its name begins with \".\"), not listed\n"},
      {"in/.H.PKT", "pakview: in/.H.PKT: a hidden file (its name begins with \".\"), not listed\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    ::mkdir((dir / "in/sub.pkt").c_str(), 0755);
    WriteFile(dir / "in/p.pkt", PacketBuilder().AddNumbered(1).Terminator().Bytes());
    WriteFile(dir / "in/.h.pkt", PacketBuilder().AddNumbered(1).Terminator().Bytes());
    RunResult r = View(dir, {c.file_set});
    EXPECT_EQ(r.ExitCode, c.complaint.empty() ? 0 : 2) << c.file_set;
    EXPECT_EQ(r.Out, "") << c.file_set;
    EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n" + c.complaint) << c.file_set;
  }
}

TEST(Pakview, TheOtherFileSetsAreListedAfterAComplaint) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  const std::string packet = PacketBuilder().AddNumbered(1).Terminator().Bytes();
  WriteFile(dir / "a.pkt", packet);
  WriteFile(dir / ".hidden.pkt", packet);
  RunResult r = View(dir, {"missing.pkt", "a.pkt", "in", "A.PKT", ".hidden.pkt", "*.PKT"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Err,
            "PAKVIEW 1.31.\n"
            "pakview: missing.pkt: No such file or directory\n"
            "pakview: in: Is a directory\n"
            "pakview: .hidden.pkt: a hidden file (its name begins with \".\"), not listed\n");
  std::vector<std::string> headings;
  for (size_t at = r.Out.find("Packet "); at != std::string::npos;
       at = r.Out.find("Packet ", at + 1)) {
    headings.push_back(r.Out.substr(at, r.Out.find('\n', at) - at));
  }
  // A name without wildcards matches without regard to case, as a wildcard does.
  EXPECT_EQ(headings, (std::vector<std::string>{"Packet a.pkt", "Packet a.pkt", "Packet a.pkt"}));
}

TEST(Pakview, ANamedFileInADirectoryThatCannotBeListed) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  WriteFile(dir / "in/p.pkt", PacketBuilder().AddNumbered(1).Terminator().Bytes());
  ::chmod((dir / "in").c_str(), 0311);  // searched, not read
  testing_support::GiveToUnprivileged(dir.Path());
  RunOptions unprivileged;
  unprivileged.Unprivileged = true;
  RunResult r = View(dir, {"in/p.pkt", "in/q.pkt"}, unprivileged);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out.substr(0, kEquals.size() + 16), kEquals + "Packet in/p.pkt\n");
  EXPECT_NE(r.Out.find("Message 1 in in/p.pkt\n"), std::string::npos);
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\npakview: in/q.pkt: No such file or directory\n");
  ::chmod((dir / "in").c_str(), 0755);
}

TEST(Pakview, AWildcardSetInADirectoryThatCannotBeRead) {
  TempDir dir;
  const std::string packet = PacketBuilder().AddNumbered(1).Terminator().Bytes();
  const struct {
    const char* name;
    mode_t mode;
  } directories[] = {{"locked", 0}, {"unreadable", 0311}, {"unsearchable", 0644}};
  for (const auto& d : directories) {
    ::mkdir((dir / d.name).c_str(), 0755);
    WriteFile(dir / d.name + "/p.pkt", packet);
    ::chmod((dir / d.name).c_str(), d.mode);
  }
  testing_support::GiveToUnprivileged(dir.Path());
  RunOptions unprivileged;
  unprivileged.Unprivileged = true;
  RunResult r = View(dir, {"locked/*.pkt", "unreadable/*.pkt", "unsearchable/*.pkt"}, unprivileged);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err,
            "PAKVIEW 1.31.\n"
            "pakview: locked/*.pkt: Permission denied\n"
            "pakview: unreadable/*.pkt: Permission denied\n"
            "pakview: unsearchable/*.pkt: Permission denied\n");
  for (const auto& d : directories) ::chmod((dir / d.name).c_str(), 0755);
}

TEST(Pakview, OptionsAndTheirEnd) {
  TempDir dir;
  WriteFile(dir / "--raw", PacketBuilder().AddNumbered(1).Terminator().Bytes());
  RunResult r = View(dir, {"--", "--raw"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out.substr(0, kEquals.size() + 13), kEquals + "Packet --raw\n");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--raw"}, std::vector<std::string>{"--utf8", "--"}}) {
    RunResult alone = View(dir, args);
    EXPECT_EQ(alone.ExitCode, 99) << args[0];
    EXPECT_EQ(alone.Out, "Syntax:  PakView fileset [fileset] ...\n") << args[0];
  }
  RunResult unknown = View(dir, {"--ascii", "--raw"});
  EXPECT_EQ(unknown.ExitCode, 99);
  EXPECT_EQ(unknown.Err, "PAKVIEW 1.31.\npakview: --ascii: unknown option\n");
  EXPECT_EQ(unknown.Out, "Syntax:  PakView fileset [fileset] ...\n");
}

TEST(Pakview, NoArgumentShowsTheSyntaxLine) {
  TempDir dir;
  RunResult r = View(dir, {});
  EXPECT_EQ(r.ExitCode, 99);
  EXPECT_EQ(r.Out, "Syntax:  PakView fileset [fileset] ...\n");
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n");
}

TEST(Pakview, RedirectedOutputHoldsEverythingButTheBanner) {
  TempDir dir;
  WriteFile(dir / "p.pkt", PacketBuilder().AddNumbered(1).Terminator().Bytes());
  RunOptions options;
  options.StdoutFile = dir / "out.txt";
  RunResult r = View(dir, {"p.pkt"}, options);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "PAKVIEW 1.31.\n");
  std::string file = testing_support::ReadFile(dir / "out.txt");
  EXPECT_EQ(file.find("PAKVIEW"), std::string::npos);
  EXPECT_EQ(file.substr(0, kEquals.size()), kEquals);
}

TEST(Pakview, FullDiskEndsWithItsErrorNumber) {
  TempDir dir;
  WriteFile(dir / "p.pkt", PacketBuilder().AddNumbered(3).Terminator().Bytes());
  RunOptions options;
  options.StdoutFile = "/dev/full";
  RunResult r = View(dir, {"p.pkt"}, options);
  EXPECT_EQ(r.ExitCode, 28) << "ENOSPC";
}

TEST(Pakview, MessageBytesReachATerminalInCaretNotation) {
  TempDir dir;
  Message m;
  m.Subject = "\x1B[31mred";
  m.Text = "kludge \x01 and escape \x1B]0;title\x07\r";
  WriteFile(dir / "p.pkt", PacketBuilder().Add(m).Terminator().Bytes());

  RunOptions terminal;
  terminal.StdoutTerminal = true;
  RunResult on_terminal = View(dir, {"p.pkt"}, terminal);
  EXPECT_EQ(on_terminal.ExitCode, 0);
  EXPECT_NE(on_terminal.Out.find("Subject:     ^[[31mred\n"), std::string::npos);
  EXPECT_NE(on_terminal.Out.find("kludge ^A and escape ^[]0;title^G\n"), std::string::npos);
  EXPECT_EQ(on_terminal.Out.find('\x1B'), std::string::npos);

  RunResult to_pipe = View(dir, {"p.pkt"});
  EXPECT_NE(to_pipe.Out.find("Subject:     \x1B[31mred\n"), std::string::npos);
  EXPECT_NE(to_pipe.Out.find("kludge \x01 and escape \x1B]0;title\x07\n"), std::string::npos);

  RunOptions file;
  file.StdoutFile = dir / "listing.txt";
  View(dir, {"p.pkt"}, file);
  EXPECT_EQ(testing_support::ReadFile(dir / "listing.txt"), to_pipe.Out) << "byte for byte";
}

// Four messages in three character sets: code page 437 without a kludge, code page 866
// and UTF-8 named by their CHRS kludges, each with a control byte and a byte above 0x7F, and
// well-formed UTF-8 without a kludge.
struct Mail {
  Message cp437, cp866, utf8, plain_utf8;
  Mail() {
    cp437.From = "Ren\x82";
    cp437.Subject = "caf\x82 \x1B";
    cp437.Text = "AREA:TEST\r\xDA\xC4\xBF \x01 caf\x82\r";
    cp866.From = "\x88\xA2\xA0\xAD";
    cp866.Subject = "\x8F\xE0\xA8\xA2\xA5\xE2";
    cp866.Text =
        "AREA:TEST\r\x01MSGID: 2:250/12 1\r\x01"
        "CHRS: CP866 2\r\x8F\xE0\xA8\xA2\xA5\xE2\r";
    utf8.From = "J\xC3\xB6rg";
    utf8.Subject =
        "\xE2\x82\xAC \xC2\x9B"
        "2J";
    utf8.Text =
        "\x01"
        "CHRS: UTF-8 4\r\xC3\xA9t\xC3\xA9 \xFF \xE2\x82\r";
    plain_utf8.From = "J\xC3\xBCrgen";
    plain_utf8.Subject =
        "Gr\xC3\xBC\xC3\x9F"
        "e";
    plain_utf8.Text =
        "AREA:TEST\rGr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln \x01\r";
  }
  std::string Packet() const {
    return PacketBuilder().Add(cp437).Add(cp866).Add(utf8).Add(plain_utf8).Terminator().Bytes();
  }
};

TEST(Pakview, ATerminalInAUtf8LocaleShowsEveryMessageInUtf8) {
  TempDir dir;
  const Mail mail;
  WriteFile(dir / "p.pkt", mail.Packet());
  RunOptions terminal;
  terminal.StdoutTerminal = true;
  terminal.Environment = {"LC_ALL=C.UTF-8"};
  Message cp437 = mail.cp437, cp866 = mail.cp866, utf8 = mail.utf8, plain_utf8 = mail.plain_utf8;
  plain_utf8.From = "Jürgen";
  plain_utf8.Subject = "Grüße";
  cp437.From = "René";
  cp437.Subject = "café ^[";
  cp866.From = "Иван";
  cp866.Subject = "Привет";
  utf8.From = "Jörg";
  utf8.Subject = "€ M-^[2J";  // U+009B, CSI on some terminals, escaped
  const std::string expected =
      kEquals + "Packet p.pkt\n" + Listed(1, "p.pkt", cp437, "AREA:TEST\n┌─┐ ^A café\n") +
      Listed(2, "p.pkt", cp866, "AREA:TEST\n^AMSGID: 2:250/12 1\n^ACHRS: CP866 2\nПривет\n") +
      Listed(3, "p.pkt", utf8, "^ACHRS: UTF-8 4\nété \uFFFD \uFFFD\uFFFD\n") +
      Listed(4, "p.pkt", plain_utf8, "AREA:TEST\nGrüße aus Köln ^A\n");
  RunResult shown = View(dir, {"p.pkt"}, terminal);
  EXPECT_EQ(shown.ExitCode, 0);
  EXPECT_EQ(shown.Out, expected);
  terminal.Environment = {"LC_ALL=C", "LANG=C.UTF-8"};
  RunResult ascii = View(dir, {"p.pkt"}, terminal);
  EXPECT_NE(ascii.Out.find("From:        Ren\x82 at"), std::string::npos)
      << "a terminal whose locale is not UTF-8 gets the bytes";
  terminal.Environment = {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"};
  EXPECT_EQ(View(dir, {"p.pkt"}, terminal).Out, expected) << "LANG alone";
}

TEST(Pakview, RawOnATerminalAndUtf8IntoAPipe) {
  TempDir dir;
  const Mail mail;
  WriteFile(dir / "p.pkt", mail.Packet());
  const std::string raw = kEquals + "Packet p.pkt\n" +
                          Listed(1, "p.pkt", mail.cp437, "AREA:TEST\n\xDA\xC4\xBF \x01 caf\x82\n") +
                          Listed(2, "p.pkt", mail.cp866,
                                 "AREA:TEST\n\x01MSGID: 2:250/12 1\n\x01"
                                 "CHRS: CP866 2\n\x8F\xE0\xA8\xA2\xA5\xE2\n") +
                          Listed(3, "p.pkt", mail.utf8,
                                 "\x01"
                                 "CHRS: UTF-8 4\n\xC3\xA9t\xC3\xA9 \xFF \xE2\x82\n") +
                          Listed(4, "p.pkt", mail.plain_utf8,
                                 "AREA:TEST\nGr\xC3\xBC\xC3\x9F"
                                 "e aus K\xC3\xB6ln \x01\n");
  RunOptions pipe;
  pipe.Environment = {"LC_ALL=C.UTF-8"};
  EXPECT_EQ(View(dir, {"p.pkt"}, pipe).Out, raw) << "a pipe gets the bytes";
  RunOptions file = pipe;
  file.StdoutFile = dir / "listing.txt";
  View(dir, {"p.pkt"}, file);
  EXPECT_EQ(testing_support::ReadFile(dir / "listing.txt"), raw) << "and so does a file";

  // --raw on a terminal: the bytes, control bytes in caret notation.
  RunOptions terminal = pipe;
  terminal.StdoutTerminal = true;
  std::string carets;
  for (char c : raw) {
    if (c == '\x01')
      carets += "^A";
    else if (c == '\x1B')
      carets += "^[";
    else
      carets += c;
  }
  size_t csi = carets.find("\xC2\x9B");
  ASSERT_NE(csi, std::string::npos);
  carets.replace(csi, 2, "M-^[");
  EXPECT_EQ(View(dir, {"--raw", "p.pkt"}, terminal).Out, carets);

  // --utf8 into a pipe: decoded, control bytes as they are.
  RunResult decoded = View(dir, {"p.pkt", "--utf8"}, pipe);
  EXPECT_EQ(decoded.ExitCode, 0);
  EXPECT_NE(decoded.Out.find("From:        Иван at 250/12\nTo:          All at 250/1\n"
                             "Subject:     Привет\n"),
            std::string::npos)
      << decoded.Out;
  EXPECT_NE(decoded.Out.find("\n\x01"
                             "CHRS: CP866 2\nПривет\n"),
            std::string::npos);
  EXPECT_NE(decoded.Out.find("AREA:TEST\n┌─┐ \x01 café\n"), std::string::npos);
  EXPECT_NE(decoded.Out.find("Subject:     € \xC2\x9B"
                             "2J\n"),
            std::string::npos);
  EXPECT_NE(decoded.Out.find("\nété \uFFFD \uFFFD\uFFFD\n"), std::string::npos);
  EXPECT_NE(decoded.Out.find("Subject:     Grüße\n"), std::string::npos) << "UTF-8 as it is";
}

TEST(Pakview, MalformedPacketsAreListedAsFarAsTheyRead) {
  TempDir dir;
  Message m;
  m.To = std::string(40, 't');  // over-long: shifts every field after it
  std::string bytes = PacketBuilder().Add(m).Add(Message()).Terminator().Bytes();
  for (size_t cut : {bytes.size(), bytes.size() - 5, size_t{70}, size_t{60}}) {
    WriteFile(dir / "p.pkt", bytes.substr(0, cut));
    RunResult r = View(dir, {"p.pkt"});
    EXPECT_EQ(r.ExitCode, 0) << cut;
    EXPECT_NE(r.Out.find("Message 1 in p.pkt\n"), std::string::npos) << cut;
    if (cut >= 58 + 2 + 32 + 36) {
      EXPECT_NE(r.Out.find("To:          " + std::string(36, 't') + " at "), std::string::npos)
          << cut;
    }
  }
}

}  // namespace
