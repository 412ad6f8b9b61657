// End-to-end tests of the options that let a sysop try and understand a configuration: a
// dry run, a check of the configuration, and the report of findings in JSON.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "inbound/rewrite.h"
#include "inbound_support.h"
#include "sift_support.h"
#include "support/bundle_builder.h"
#include "support/packet_builder.h"

namespace {

using testing_support::Files;
using testing_support::LargeInbound;
using testing_support::LogLines;
using testing_support::Message;
using testing_support::PacketBuilder;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WithoutRunTime;
using testing_support::WriteFile;
using testing_support::ZipOf;
using Lines = std::vector<std::string>;

RunResult Paksift(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  return RunProgram(PAKSIFT_PATH, args, options);
}

// An inbound with renames and moves, of bare packets and inside bundles, and two moves and
// two unpackings that a kill cut short: one of each before its commit point (to undo), one
// after it (to finish).
void Inbound(const TempDir& dir) {
  LargeInbound(dir.Path(), 12, 20, {"LOGLEVEL=5", "LOGBADMSG=1", "BUNDLES=bundles/*.mo?"});
  ::mkdir((dir / "bundles").c_str(), 0755);
  WriteFile(dir / "bundles/0000abcd.mo0",
            ZipOf({{"00000101.pkt", testing_support::Packet(5, {{2, "free money"}}, 51)},
                   {"00000102.pkt", testing_support::Packet(3, {}, 52)},
                   {"00000103.pkt", testing_support::Packet(3, {{3, "buy now"}}, 53)}}));
  WriteFile(dir / "bundles/0000abce.mo0",
            ZipOf({{"00000104.pkt", testing_support::Packet(2, {{1, "buy now"}}, 54)},
                   {"readme.txt", "hello"}}));
  WriteFile(dir / "bundles/0000abcf.mo0",
            ZipOf({{"00000105.pkt", testing_support::Packet(2, {}, 55)}}));
  WriteFile(dir / "bundles/.0000abcf.mo0.sift-unpack.0.00000105.pkt",
            testing_support::Packet(2, {}, 55));
  WriteFile(dir / "bundles/.0000abc0.mo0.sift-bundle",
            ZipOf({{"00000106.pkt", testing_support::Packet(2, {}, 56)}}));
  WriteFile(dir / "bundles/.0000abc0.mo0.sift-unpack.0.00000106.pkt",
            testing_support::Packet(2, {}, 56));
  const std::string before = dir / "in/000000aa.pkt";
  WriteFile(before, testing_support::Packet(3, {}, 40));
  const pak::MoveWorkNames undo = pak::WorkNamesOfMove(before, "SFT");
  WriteFile(undo.Keep, testing_support::Packet(2, {}, 40));
  WriteFile(undo.Out, testing_support::Packet(1, {}, 41));
  const std::string after = dir / "in/000000ab.pkt";
  WriteFile(after, testing_support::Packet(2, {}, 42));
  WriteFile(pak::WorkNamesOfMove(after, "SFT").Out, testing_support::Packet(1, {}, 43));
  // Directories at the first new names of a move and of a rename: taken names, whatever
  // stands at them.
  ::mkdir((dir / "in/00000001.SFT").c_str(), 0755);
  ::mkdir((dir / "in/00000002.SFT").c_str(), 0755);
}

// The lines of a real run as a dry run says them.
std::string AsDryRun(std::string line) {
  auto replace = [&line](const std::string& from, const std::string& to) {
    if (line.rfind(from, 0) != 0) return false;
    line = to + line.substr(from.size());
    return true;
  };
  if (replace("1 Renamed ", "1 Would rename ")) return line;
  if (replace("1 Unpacked ", "1 Would unpack ")) return line;
  if (replace("1 Kept bundle ", "1 Would keep bundle ")) return line;
  if (replace("1 Recovered ", "1 Would recover ")) {
    for (auto [from, to] :
         {std::pair<std::string, std::string>{": finished moving", ": finish moving"},
          {": undid an interrupted move, removed", ": undo an interrupted move, removing"},
          {": undid an interrupted unpacking, removed",
           ": undo an interrupted unpacking, removing"},
          {": unpacked ", ": unpack "},
          {": kept as ", ": keep as "}}) {
      size_t at = line.find(from);
      if (at != std::string::npos) line.replace(at, from.size(), to);
    }
    return line;
  }
  size_t moved = line.find(" bad messages moved from ");
  if (line.rfind("1 ", 0) == 0 && moved != std::string::npos) {
    return "1 Would move " + line.substr(2, moved - 2) + " bad messages from " +
           line.substr(moved + 25);
  }
  return line;
}

TEST(DryRun, SaysWhatARunWouldDoAndChangesNothing) {
  TempDir dry, real;
  Inbound(dry);
  Inbound(real);
  const auto before = Files(dry / "in");
  const auto bundles_before = Files(dry / "bundles");
  RunResult would = Paksift(dry, {"--dry-run", "t.cfg"});
  EXPECT_EQ(Files(dry / "in"), before) << "a dry run changes no file";
  EXPECT_EQ(Files(dry / "bundles"), bundles_before) << "nor any bundle";

  RunResult did = Paksift(real, {"t.cfg"});
  EXPECT_EQ(would.ExitCode, did.ExitCode);
  Lines expected;
  for (const std::string& line : WithoutRunTime(LogLines(did.Out)))
    expected.push_back(AsDryRun(line));
  const Lines got = WithoutRunTime(LogLines(would.Out));
  EXPECT_EQ(got, expected);
  // The inbound exercises every kind of line, for bare packets and for bundles.
  for (const char* kind :
       {"1 Would rename in/", "1 Would move ", "1 Would recover in/", "1 Would unpack bundles/",
        "1 File in/00000001.SFT already exists.",
        "1 Rename of in/00000002.pkt to in/00000002.SFT FAILED: File exists",
        "1 Would rename bundles/0000abcd.mo0:", "1 Would rename bundles/0000abce.mo0 ",
        "1 Would move 1 bad messages from bundles/", "1 Would keep bundle ",
        "1 Would recover bundles/0000abcf.mo0: undo",
        "1 Would recover bundles/0000abc0.mo0: unpack"}) {
    EXPECT_NE(std::find_if(got.begin(), got.end(),
                           [kind](const std::string& line) { return line.rfind(kind, 0) == 0; }),
              got.end())
        << kind;
  }
  EXPECT_EQ(Paksift(dry, {"-n", "t.cfg"}).ExitCode, did.ExitCode);
}

TEST(Check, ReadsTheConfigurationAndScansNothing) {
  TempDir dir;
  Inbound(dir);
  const auto before = Files(dir / "in");
  RunResult good = Paksift(dir, {"--check", "t.cfg"});
  EXPECT_EQ(good.ExitCode, 0) << good.Err;
  const Lines screen = LogLines(good.Err);
  EXPECT_NE(std::find(screen.begin(), screen.end(), "6 Added fileset in/*.pkt"), screen.end());
  for (const std::string& line : LogLines(good.Out)) {
    EXPECT_EQ(line.find("Checking packet"), std::string::npos) << line;
  }
  EXPECT_EQ(Files(dir / "in"), before);

  WriteFile(dir / "bad.cfg", "SUBJECT=x\nPACKETS=in/*.pkt\nNONSENSE\n");
  RunResult bad = Paksift(dir, {"-t", "bad.cfg"});
  EXPECT_EQ(bad.ExitCode, 99);
  EXPECT_EQ(Files(dir / "in"), before);
}

// The objects of a report file, one per line.
std::vector<nlohmann::json> ReportLines(const std::string& path) {
  std::vector<nlohmann::json> lines;
  const std::string report = ReadFile(path);
  for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(nlohmann::json::parse(report.substr(start, end - start)));
  }
  return lines;
}

TEST(Report, OneObjectPerFindingWithWhatWasDone) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  Message renee = testing_support::Spam();
  renee.From =
      "Ren\x82"
      "e";  // code page 437
  Message utf8;
  utf8.From =
      "Ren\xC3\xA9"
      "e";
  utf8.Subject = "buy now";
  utf8.Text =
      "\x01"
      "CHRS: UTF-8 4\rtext\r";
  Message logged;
  logged.Subject = "hello, cheap pills";
  WriteFile(dir / "in/1.pkt",
            PacketBuilder().Add(Message()).Add(renee).Add(logged).Terminator().Bytes());
  WriteFile(dir / "in/2.pkt", PacketBuilder().Add(utf8).Add(Message()).Terminator().Bytes());
  WriteFile(dir / "t.cfg",
            "LOGONLY\nSUBJECT=cheap pills\nSTOPMESSAGE\nSUBJECT=free money\n"
            "STOPPACKET\nSUBJECT=buy now\nPACKETS=in/*.pkt\n");
  RunResult r = Paksift(dir, {"--report", "r.json", "t.cfg"});
  EXPECT_EQ(r.ExitCode, 3) << r.Err;

  const std::vector<nlohmann::json> lines = ReportLines(dir / "r.json");
  ASSERT_EQ(lines.size(), 3u) << ReadFile(dir / "r.json");
  auto expect = [](const nlohmann::json& got, const std::map<std::string, nlohmann::json>& want) {
    for (const auto& [key, value] : want) EXPECT_EQ(got[key], value) << key << " in " << got.dump();
  };
  expect(lines[0], {{"packet", "in/1.pkt"},
                    {"message", 2},
                    {"from", "Renée"},
                    {"subject", "FREE MONEY"},
                    {"line", 4},
                    {"rule", "SUBJECT=free money"},
                    {"check", nullptr},
                    {"part", "subject"},
                    {"level", "StopMessage"},
                    {"finding", "found FREE MONEY"},
                    {"done", "moved to in/1.SFT"}});
  expect(lines[1], {{"packet", "in/1.pkt"},
                    {"message", 3},
                    {"level", "LogOnly"},
                    {"line", 2},
                    {"done", "logged"}});
  expect(lines[2], {{"packet", "in/2.pkt"},
                    {"message", 1},
                    {"from", "Renée"},
                    {"level", "StopPacket"},
                    {"done", "packet renamed to in/2.SFT"}});
  EXPECT_EQ(lines[0]["offset"].get<uint64_t>(),
            PacketBuilder().Add(Message()).Add(renee).Add(logged).Terminator().Offsets()[1]);
  // The findings of the report are those of the log.
  std::set<std::string> logged_findings, reported;
  for (const std::string& line : LogLines(r.Out)) {
    if (line.rfind("2 Msg ", 0) == 0) logged_findings.insert(line.substr(2));
  }
  for (const auto& line : lines) {
    reported.insert("Msg " + std::to_string(line["message"].get<int>()) + ":  " +
                    line["finding"].get<std::string>());
  }
  EXPECT_EQ(reported, logged_findings);

  RunResult nowhere = Paksift(dir, {"--report", "no/such/dir/r.json", "t.cfg"});
  EXPECT_EQ(nowhere.ExitCode, 99);

  // The time of a finding is the local time with its offset from UTC.
  for (const auto& [zone, offset] : {std::pair<std::string, std::string>{"UTC0", "+00:00"},
                                     {"IST-5:30", "+05:30"},
                                     {"NST3:30", "-03:30"}}) {
    TempDir zoned;
    ::mkdir((zoned / "in").c_str(), 0755);
    WriteFile(zoned / "in/2.pkt", PacketBuilder().Add(utf8).Terminator().Bytes());
    WriteFile(zoned / "t.cfg", "SUBJECT=buy now\nPACKETS=in/*.pkt\n");
    RunOptions options;
    options.WorkingDirectory = zoned.Path();
    options.Environment = {"TZ=" + zone};
    RunProgram(PAKSIFT_PATH, {"--report", "r.json", "t.cfg"}, options);
    const std::vector<nlohmann::json> found = ReportLines(zoned / "r.json");
    ASSERT_EQ(found.size(), 1u) << zone;
    const std::string time = found[0]["time"].get<std::string>();
    EXPECT_EQ(time.size(), 25u) << time;
    EXPECT_EQ(time.substr(time.size() - 6), offset) << zone << ": " << time;
    EXPECT_EQ(time[10], 'T') << time;
  }
}

// A finding inside a bundle names the packet as BUNDLE:ENTRY and says what became of the
// packet: the file it was unpacked into, or the bundle it was renamed with.
TEST(Report, FindingsInsideBundlesSayWhatBecameOfTheirPackets) {
  TempDir dir;
  ::mkdir((dir / "in").c_str(), 0755);
  WriteFile(dir / "in/0000abcd.mo0",
            ZipOf({{"00000001.pkt", testing_support::Packet(3, {{2, "free money"}}, 1)},
                   {"00000002.pkt", testing_support::Packet(2, {{1, "buy now"}}, 2)}}));
  WriteFile(dir / "in/0000abce.mo0",
            ZipOf({{"00000003.pkt", testing_support::Packet(2, {{2, "free money"}}, 3)},
                   {"readme.txt", "not a packet"}}));
  WriteFile(dir / "t.cfg",
            "STOPMESSAGE\nSUBJECT=free money\nSTOPPACKET\nSUBJECT=buy now\nBUNDLES=in/*.mo?\n");
  RunResult r = Paksift(dir, {"--report", "r.json", "t.cfg"});
  EXPECT_EQ(r.ExitCode, 3) << r.Err;
  const std::vector<nlohmann::json> lines = ReportLines(dir / "r.json");
  ASSERT_EQ(lines.size(), 3u) << ReadFile(dir / "r.json");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"in/0000abcd.mo0:00000001.pkt", "moved to in/00000001.SFT"},
      {"in/0000abcd.mo0:00000002.pkt", "packet renamed to in/00000002.SFT"},
      {"in/0000abce.mo0:00000003.pkt", "packet renamed to in/0000abce.SFT"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i]["packet"], expected[i].first) << lines[i].dump();
    EXPECT_EQ(lines[i]["done"], expected[i].second) << lines[i].dump();
  }
  EXPECT_EQ(lines[0]["message"], 2);
}

}  // namespace
