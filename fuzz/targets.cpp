#include "fuzz/targets.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/zip_archive.h"
#include "bundle/zip_inflate.h"
#include "checks/packet_scan.h"
#include "config/config.h"
#include "inbound/work_names.h"
#include "packet/listing.h"
#include "packet/packet_file.h"
#include "platform/fault.h"
#include "platform/text_out.h"
#include "rules/address.h"
#include "scanner/bundle_scan.h"
#include "scanner/driver.h"
#include "scanner/finding_report.h"
#include "scanner/parallel_scan.h"
#include "support/bundle_builder.h"
#include "support/packet_builder.h"
#include "support/unzip_model.h"
#include "trim/delete_set.h"
#include "trim/trim.h"
#include "util/blanks.h"
#include "util/charset.h"
#include "util/dates.h"
#include "util/file_names.h"
#include "util/file_set.h"
#include "util/numbers.h"
#include "util/search.h"
#include "util/upper_case.h"
#include "util/words.h"
#include "view/view.h"

namespace fuzz {
namespace {

// Texts read as long ones whatever their length, through the smallest window.
pak::TextOptions AllLong() {
  pak::TextOptions options;
  options.HeldText = 0;
  options.Window = 0;
  return options;
}

// Stops the run when a check fails, so that the fuzzer keeps the input.
void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// A private directory for the files an input becomes, made once per process.
const std::string& Scratch() {
  static const std::string dir = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/pakfuzz.XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    pak::StartDates();
    return pattern;
  }();
  return dir;
}

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = Scratch() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

// A text of any length, whole.
std::string WholeText(const pak::TextBytes& text) {
  std::string bytes;
  text.ForEachWindow(0, text.Size(), 0, [&bytes](std::string_view window, uint64_t) {
    bytes += window;
    return true;
  });
  return bytes;
}

// What the listings of a message write.
std::string Listings(pak::PacketMessage& m, bool terminal, bool utf8) {
  std::string out;
  platform::TextOut stream(&out, terminal);
  stream.ShowUtf8(utf8);
  pak::ListMessage(stream, "P ", m);
  pak::DumpMessage(stream, m);
  return out;
}

bool SameLine(const std::optional<pak::LineRef>& a, const std::optional<pak::LineRef>& b) {
  return a.has_value() == b.has_value() &&
         (!a || (a->Offset == b->Offset && a->Length == b->Length));
}

// The same message read with its text held (held) and read as a long text, a window at a
// time (windowed): every finder finds the same lines, and the listings are the same.
void CompareWindowed(pak::PacketMessage& held, pak::PacketMessage& windowed, bool terminal) {
  Check(held.Body.Held(), "the reference holds its text");
  Check(windowed.Body.Error().Ok(), "a long text reads again");
  Check(windowed.TextLength == held.TextLength && WholeText(windowed.Body) == held.TextView(),
        "the same text");
  Check(SameLine(windowed.LastOriginLine(), held.LastOriginLine()), "windowed origin");
  Check(SameLine(windowed.LastTearLine(), held.LastTearLine()), "windowed tear line");
  Check(SameLine(windowed.FirstMsgIdLine(), held.FirstMsgIdLine()), "windowed MSGID");
  const pak::PathRun a = windowed.LastPathRun(), b = held.LastPathRun();
  Check(a.Count == b.Count && SameLine(a.First, b.First), "windowed PATH");
  Check(windowed.FindArea() == held.FindArea(), "windowed area");
  std::optional<pak::LineRef> line = held.NextKludgeLine(0);
  std::optional<pak::LineRef> other = windowed.NextKludgeLine(0);
  for (int k = 0; k < 200 && line; ++k) {
    Check(SameLine(line, other), "windowed kludges");
    Check(windowed.LineText(*line, 1).View() == held.LineText(*line, 1).View(),
          "windowed line text");
    Check(windowed.OriginLineBefore(line->Offset) == held.OriginLineBefore(line->Offset) &&
              windowed.PathLineBefore(line->Offset) == held.PathLineBefore(line->Offset),
          "windowed lines before");
    Check(SameLine(windowed.LineAfter(*line), held.LineAfter(*line)), "windowed next line");
    line = held.NextKludgeLine(line->Offset + line->Length);
    other = windowed.NextKludgeLine(other->Offset + other->Length);
  }
  for (bool utf8 : {false, true}) {
    Check(Listings(windowed, terminal, utf8) == Listings(held, terminal, utf8),
          "windowed listings");
  }
}

void ExerciseMessage(pak::PacketMessage& m, bool terminal) {
  Check(m.TextLength == m.Body.Size(), "text length");
  Check(!m.Body.Held() || m.TextView().data()[m.TextLength] == '\0', "text ends with a NUL");
  Check(m.ToLength <= pak::kMaxUserNameLength && m.FromLength <= pak::kMaxUserNameLength &&
            m.SubjectLength <= pak::kMaxSubjectLength,
        "names within their limits");
  m.IndexLines();
  for (const pak::LineRef& line : m.Lines) {
    Check(uint64_t{line.Offset} + line.Length <= m.TextLength, "lines inside the text");
  }
  int32_t area = m.FindArea();
  int32_t msgid = m.FindMsgId();
  int32_t origin = m.FindOrigin();
  int32_t tear = m.FindTearLine();
  pak::PathBlock path = m.FindPath();
  const int32_t lines = static_cast<int32_t>(m.LineCount());
  for (int32_t found : {area, msgid, origin, tear}) {
    Check(found == pak::NotFound || (found >= 0 && found < lines), "finder results");
  }
  Check(path.Count == 0 || (path.First >= 0 && path.First + path.Count <= lines), "PATH block");
  uint32_t half = m.LineCount() / 2;
  int32_t earlier = m.FindOriginBefore(half);
  Check(earlier == pak::NotFound || earlier < static_cast<int32_t>(half), "limited origin");
  pak::PathBlock before = m.FindPathBefore(half);
  Check(before.Count == 0 || before.First + before.Count <= static_cast<int32_t>(half),
        "limited PATH");
  Check(m.OriginLine == origin && m.PathFirst == path.First, "limited runs keep the cache");
  // The finders without the index find the lines of the index.
  auto same = [&m](std::optional<pak::LineRef> found, int32_t line) {
    if (line < 0) return !found;
    return found && found->Offset == m.Lines[line].Offset && found->Length == m.Lines[line].Length;
  };
  Check(same(m.LastOriginLine(), origin), "origin from the end");
  Check(same(m.LastTearLine(), tear), "tear line from the end");
  Check(same(m.FirstMsgIdLine(), msgid), "MSGID without the index");
  pak::PathRun run = m.LastPathRun();
  Check(run.Count == path.Count && (path.Count == 0 || same(run.First, path.First)),
        "PATH from the end");
  if (half < m.LineCount()) {
    Check(m.OriginLineBefore(m.Lines[half].Offset) == (earlier != pak::NotFound),
          "origin before without the index");
    Check(m.PathLineBefore(m.Lines[half].Offset) == (before.Count > 0),
          "PATH before without the index");
  }
  for (uint32_t i = 0; i < m.LineCount() && i < 1000; ++i) {
    Check(m.GetLine(i).Length() <= pak::Text::kMaxLength, "GetLine");
  }
  std::string out;
  platform::TextOut stream(&out, terminal);
  pak::ListMessage(stream, "P ", m);
  out.clear();
  pak::DumpMessage(stream, m);
  if (!terminal) {
    // The bulk copy into a file's buffer writes what the line-by-line way writes.
    const std::string listing = Scratch() + "/listing.txt";
    FILE* file = std::fopen(listing.c_str(), "w+b");
    if (!file) std::abort();
    {
      platform::TextOut buffered(fileno(file), false, false);
      pak::DumpMessage(buffered, m);
    }
    std::string copied(out.size() + 1, '\0');
    std::rewind(file);
    copied.resize(std::fread(copied.data(), 1, copied.size(), file));
    std::fclose(file);
    Check(copied == out, "bulk listing");
  }
  out.clear();
  stream.ShowUtf8(true);
  pak::ListMessage(stream, "P ", m);
  pak::DumpMessage(stream, m);
  int32_t day = pak::MessageDate(m);
  Check(day == pak::kNoDate || (day >= 0 && day <= 876581), "message date");
}

}  // namespace

int Packet(const uint8_t* data, size_t size) {
  std::string path = WriteInput("packet.pkt", data, size);
  pak::BufferedStream stream(path, pak::StreamMode::kRead, 512);
  pak::PacketFile packet(stream);
  if (!packet.Open()) return 0;
  // The same packet with every text read as a long one, through the smallest window.
  pak::BufferedStream twin_stream(path, pak::StreamMode::kRead, 512);
  pak::PacketFile twin(twin_stream, AllLong());
  Check(twin.Open(), "the twin opens");
  bool terminal = size > 0 && (data[0] & 1);
  uint64_t last = stream.Position();
  while (std::unique_ptr<pak::PacketMessage> m = packet.NextMessage()) {
    Check(stream.Position() > last && stream.Position() <= size, "reading moves forward");
    last = stream.Position();
    std::unique_ptr<pak::PacketMessage> windowed = twin.NextMessage();
    Check(windowed && twin_stream.Position() == stream.Position(), "the twin reads alike");
    CompareWindowed(*m, *windowed, terminal);
    ExerciseMessage(*m, terminal);
  }
  Check(!twin.NextMessage() && twin.End().Why == packet.End().Why &&
            twin.End().Offset == packet.End().Offset,
        "the twin ends alike");
  uint64_t not_read = packet.BytesNotRead();
  Check(stream.Position() + not_read == size, "bytes not read");
  return 0;
}

namespace {

// A scan run over a configuration file made from text.
struct JudgementSetup {
  explicit JudgementSetup(const char* name, const char* lines)
      : out_stream(&out), err_stream(&err), log(out_stream, err_stream) {
    std::string path = Scratch() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(lines, file);
    std::fclose(file);
    if (pak::ReadConfiguration({path}, config, log).Result != pak::ConfigResult::kOk) {
      std::abort();
    }
  }
  std::string out, err;
  platform::TextOut out_stream, err_stream;
  pak::Log log;
  pak::Configuration config;
};

// Every check, and criteria of 1 to 4 characters beside long ones: few of them, which the
// search compares sixteen positions at a time.
constexpr const char* kEveryCheck =
    "LOGLEVEL=6\nSCREENLEVEL=6\nLOGBADMSG=3\nAGE=30\nAGE=-1\nDATE=BAD\n"
    "DATE=01 Jan 94\nONEORIGIN\nONEPATH\nWRONGMSGID\nWRONGPATH=NET\nCIRCULAR=ALL\n"
    "CIRCULAR=250/12\nMYADDRESS=250/13\nFORCEDPATH=250/14 TO 250/15 16\n"
    "KNOWNUSER=Joe FROM 250/12\nALWAYSWRONG=250/99\nIGNORE_PKT_FROM=1/1\nSTOPMESSAGE\n"
    "ANY=free money\nKLUDGE|ORIGIN|TEARLINE|PATH=250\nTEXT=porn\nSUBJECT|TEXT=Rx\n"
    "LOGONLY\nTEXT=a\nFROM|TO|SUBJECT=x\nTEXT=caf\x82 cr\x8ame\nKLUDGE=MSGID: 2\n"
    "STOPPACKET\nTEXT=\xC3\x82\nTEXT=cheap pills online now\nPACKETS=x\n";

// Many short criteria, which the search samples by grams, prefixes of each other, and
// long ones.
constexpr const char* kManyShort =
    "LOGLEVEL=6\nSCREENLEVEL=0\nSTOPMESSAGE\nTEXT=zq\nTEXT=zqx\nTEXT=zqxw\nANY=qj\n"
    "TEXT=jx\nTEXT=vq\nTEXT=\x82\x82\nTEXT=wz\nSUBJECT=xx\nTEXT=qqq\nTEXT=kq\nTEXT=xj\n"
    "TEXT=q!\nTEXT=#z\nTEXT=zz:\nKLUDGE=\x01Q\nLOGONLY\nTEXT=fz\nTEXT=pz\nTEXT=mq\n"
    "TEXT=xk\nTEXT=porn\nTEXT=free money\nTEXT=free money now\nTEXT=work from home\n"
    "ANY=\x90t\x82\nTEXT=--- \nORIGIN=(2:\nSTOPPACKET\nTEXT=;\nPACKETS=x\n";

// Criteria typed in UTF-8, each searched in several spellings: as typed, in capitals, in
// small letters, and in code page 437 where it has a form there.
constexpr const char* kUtf8Criteria =
    "LOGLEVEL=6\nSCREENLEVEL=0\nSTOPMESSAGE\nTEXT=Caf\xC3\xA9\n"
    "ANY=\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\nSUBJECT=\xC3\x89t\xC3\xA9\n"
    "LOGONLY\nTEXT=\xE2\x82\xAC\nFROM|TO=J\xC3\xBCrgen\nTEXT=Stra\xC3\x9F"
    "e\n"
    "TEXT=\xC3\xA9\nSTOPPACKET\nORIGIN|PATH=\xC3\xA9t\xC3\xA9\nTEXT=na\xC3\xAFve\n"
    "KLUDGE=CHRS: UTF-8\nTEXT=x\xC3\xA9\nPACKETS=x\n";

}  // namespace

namespace {

// Log lines without their stamps (the first 23 columns), which hold the time.
std::string WithoutStamps(const std::string& log) {
  std::string lines;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    lines += log.substr(std::min(at + 23, end), end - std::min(at + 23, end)) + "\n";
    at = end + 1;
  }
  return lines;
}

}  // namespace

int Judgement(const uint8_t* data, size_t size) {
  static JudgementSetup* setups[] = {new JudgementSetup("all.cfg", kEveryCheck),
                                     new JudgementSetup("short.cfg", kManyShort),
                                     new JudgementSetup("utf8.cfg", kUtf8Criteria)};
  std::string path = WriteInput("judged.pkt", data, size);
  for (JudgementSetup* setup : setups) {
    setup->out.clear();
    pak::PacketScanResult result = pak::CheckPacket(setup->config, setup->log, path, true);
    // Judged with every text read as a long one: the same verdicts, lines and findings.
    const std::string lines = WithoutStamps(setup->out);
    setup->out.clear();
    {
      pak::BufferedStream long_stream(path, pak::StreamMode::kRead, 4096);
      pak::PacketScanResult windowed =
          pak::CheckPacket(setup->config, setup->log, long_stream, path, true, AllLong());
      Check(windowed.MessageCount == result.MessageCount && windowed.BadCount == result.BadCount &&
                windowed.Moves == result.Moves && windowed.AnyFlagged == result.AnyFlagged &&
                windowed.Findings.size() == result.Findings.size(),
            "long texts judged alike");
      Check(WithoutStamps(setup->out) == lines, "long texts reported alike");
    }
    const pak::MoveList& moves = result.Moves;
    Check(result.BadCount <= result.MessageCount, "bad count");
    Check(moves.size() <= result.BadCount, "moves");
    for (size_t i = 1; i < moves.size(); ++i) Check(moves[i - 1] < moves[i], "moves ascend");
    pak::DecidePacketAction(result, setup->config.Settings.Count, setup->config.Settings.Percent);
    // The one-pass search of the criteria finds what testing them one by one finds.
    pak::BufferedStream stream(path, pak::StreamMode::kRead, 4096);
    pak::PacketFile packet(stream);
    if (packet.Open()) {
      const pak::Configuration& config = setup->config;
      pak::BufferedStream twin_stream(path, pak::StreamMode::kRead, 4096);
      pak::PacketFile twin(twin_stream, AllLong());
      twin.Open();
      while (std::unique_ptr<pak::PacketMessage> m = packet.NextMessage()) {
        std::unique_ptr<pak::PacketMessage> windowed = twin.NextMessage();
        auto plain = config.HitLists.FirstMatch(
            [&m](const pak::HitPattern& hit) { return pak::MatchesMessage(hit, *m); });
        auto fast = config.Search.FirstMatch(config.HitLists, *m);
        Check(fast.Item == plain.Item && fast.Level == plain.Level, "HitSearch agrees");
        Check(windowed != nullptr, "the twin reads alike");
        fast = config.Search.FirstMatch(config.HitLists, *windowed);
        Check(fast.Item == plain.Item && fast.Level == plain.Level, "HitSearch on windows agrees");
      }
    }
    setup->out.clear();
    setup->err.clear();
  }
  return 0;
}

int Config(const uint8_t* data, size_t size) {
  std::string path = WriteInput("fuzz.cfg", data, size);
  // A LOGFILE line may name any file: only the configuration itself may be opened.
  platform::SetFaultHook([&path](platform::Op op, const std::string& file) {
    return op == platform::Op::kOpen && file != path ? EACCES : 0;
  });
  std::string out, err;
  platform::TextOut out_stream(&out), err_stream(&err);
  pak::Log log(out_stream, err_stream);
  pak::Configuration config;
  pak::ConfigResult result = pak::ReadConfiguration({path}, config, log);
  if (result.Result == pak::ConfigResult::kOk) {
    Check(!config.PacketFileSets.empty() || !config.BundleFileSets.empty(), "file sets");
    Check(config.Settings.Extension.Length() <= 3, "extension");
    config.HitLists.ForEach([](const pak::HitPattern& hit, pak::Action) {
      Check(hit.Pattern.has_value() == !hit.Forms.empty(), "forms of a criterion");
      Check(!hit.Pattern || hit.Forms[0].Bytes == hit.Pattern->View(), "first form");
      Check(hit.Line.Number > 0 && !hit.Line.Text.empty(), "line of a criterion");
    });
  }
  pak::ShowSyntax(config, log);
  platform::SetFaultHook(nullptr);
  return 0;
}

int Texts(const uint8_t* data, size_t size) {
  Scratch();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  pak::Text text(bytes);
  pak::TextToInt(text);
  pak::TextToWord(text);
  pak::TextToLongWord(text);
  pak::NetNode address;
  pak::ParseNetNode(text, address);

  for (const pak::DelimiterSet& delimiters :
       {pak::DelimiterSet(" -"), pak::DelimiterSet("|"), pak::DelimiterSet(bytes.substr(0, 3))}) {
    uint8_t words = pak::CountWords(text, delimiters);
    for (int n = 0; n <= words + 1 && n <= 255; ++n) {
      size_t start = pak::WordStart(static_cast<uint8_t>(n), text, delimiters);
      pak::Text word = pak::NthWord(static_cast<uint8_t>(n), text, delimiters);
      Check((start == 0) == (n == 0 || n > words), "word positions");
      Check(word.Length() <= text.Length(), "word length");
    }
  }

  // A picture from the front of the bytes, a text from the rest.
  size_t cut = size > 0 ? data[0] % 42 : 0;
  pak::Text picture(bytes.substr(std::min<size_t>(1, size), cut));
  pak::Text rest(bytes.substr(std::min(size, 1 + cut)));
  for (const pak::Text& p : {picture, pak::Text("dd nnn yy"), pak::Text("d nnn yy ")}) {
    int32_t day = pak::ParseDate(p, rest);
    Check(day == pak::kNoDate || (day >= 0 && day <= 876581), "parsed day");
    uint32_t bits = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) bits = bits * 256 + data[i];
    Check(pak::FormatDate(p, day).Length() <= 40, "formatted date");
    Check(pak::FormatDate(p, static_cast<int32_t>(bits % 876582)).Length() <= 40, "formatted day");
    Check(pak::FormatDate(p, static_cast<int32_t>(bits)).Length() <= 40, "any day number");
    Check(pak::FormatTime(p, static_cast<int32_t>(bits % 86400)).Length() <= 40, "formatted time");
    pak::FormatTime(p, pak::kNoTime);
  }
  pak::TrimLeft(text);
  pak::TrimBoth(text);
  pak::TrimSpaces(text);
  pak::PadRight(text, '-', size > 0 ? data[size - 1] : 0);
  pak::UpperText(text);
  pak::FindExtension(bytes);
  pak::ReplaceExtension(bytes, "BAK");
  pak::AddExtension(bytes, "CFG");
  if (size >= 10) {
    double x;
    std::memcpy(&x, data, sizeof x);
    pak::RealToText(x, data[8], static_cast<int8_t>(data[9]));
  }

  // A system as a configuration line writes it reads back from the text it is shown as.
  pak::PacketAddress system = pak::kNoSystem;
  std::string why;
  if (pak::ParseSystemAddress(bytes, system, &why)) {
    pak::PacketAddress again = pak::kNoSystem;
    Check(pak::ParseSystemAddress(pak::FormatPacketAddress(system, true), again, nullptr) &&
              again == system,
          "a system address reads back");
  }
  // The case forms of a search text typed in UTF-8 are UTF-8 too.
  auto utf8 = [](std::string_view piece) {
    return pak::IsUtf8BeyondAscii(piece) || std::all_of(piece.begin(), piece.end(), [](char c) {
             return static_cast<unsigned char>(c) < 0x80;
           });
  };
  if (utf8(bytes)) {
    Check(utf8(pak::Utf8Case(bytes, true)) && utf8(pak::Utf8Case(bytes, false)),
          "case forms of UTF-8");
  }
  pak::CharsetIdentifier(bytes);

  // paktrim's selections, ranges of 32-bit numbers, against a plain reference.
  pak::DeleteSet deleted;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (size_t at = 0; at + 8 <= size && ranges.size() < 16; at += 8) {
    uint32_t first, last;
    std::memcpy(&first, data + at, 4);
    std::memcpy(&last, data + at + 4, 4);
    // Numbers near each other as often as far apart, so that ranges meet and overlap.
    if (first & 1) last = first + (last % 64);
    deleted.MarkRange(first, last);
    ranges.emplace_back(first, last);
  }
  for (const auto& [first, last] : ranges) {
    for (uint32_t n : {first - 1, first, first + 1, last - 1, last, last + 1}) {
      bool kept = true;
      for (const auto& [a, b] : ranges) kept = kept && !(a <= n && n <= b);
      Check(deleted.IsKept(n) == kept, "the selection of paktrim");
    }
  }
  return 0;
}

namespace {

// The messages of a packet file, as a tosser would read them.
uint32_t MessagesIn(const std::string& path) {
  pak::BufferedStream stream(path, pak::StreamMode::kRead, 4096);
  pak::PacketFile packet(stream);
  uint32_t messages = 0;
  if (!packet.Open()) return 0;
  while (packet.NextMessage()) ++messages;
  return messages;
}

}  // namespace

int Bundle(const uint8_t* data, size_t size) {
  static JudgementSetup* setup = new JudgementSetup("bundle.cfg", kEveryCheck);
  const std::string dir = Scratch() + "/bundle";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const std::string path = WriteInput("bundle/0000abcd.mo0", data, size);
  uint32_t judged = 0;
  bool unpacked = false;
  {
    pak::PacketJob job(path, setup->log);
    pak::JudgeBundle(setup->config, job, true);
    if (job.Locked != pak::LockedPacket::kLocked || !job.Bundle) return 0;
    judged = static_cast<uint32_t>(job.Bundle->MessagesChecked);
    pak::FinishBundle(setup->config, setup->log, job, false, nullptr);
  }
  // Once a bundle is unpacked, its packets hold every message it held, and no work file is
  // left behind.
  uint32_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    Check(name[0] != '.', "no work file left");
    if (name.find(".SIFTED") != std::string::npos) {
      unpacked = true;
    } else if (!pak::LooksLikeBundle(entry.path().string())) {
      found += MessagesIn(entry.path().string());
    }
  }
  if (unpacked) Check(found == judged, "every message of an unpacked bundle kept");
  setup->out.clear();
  setup->err.clear();
  return 0;
}

namespace {

// A member read whole by the ZIP reader, in one of its two ways of inflating.
struct MemberRead {
  bool Ok = false;
  std::string Data;
};

MemberRead ReadMember(platform::File& file, const pak::ZipMember& member, bool whole) {
  pak::ZipMemberReader reader(512, whole);
  reader.Start(file, member);
  MemberRead read;
  char block[4096];
  for (size_t got = 0;; read.Data.append(block, got)) {
    if (!reader.Read(block, sizeof block, &got)) return read;
    if (got == 0) break;
  }
  read.Ok = true;
  return read;
}

}  // namespace

int BundleAgainstUnzip(const uint8_t* data, size_t size) {
  // One rule that no message meets by chance: about every bundle that can be judged whole
  // is clean.
  static JudgementSetup* setup = new JudgementSetup(
      "plain.cfg", "LOGLEVEL=6\nSTOPPACKET\nSUBJECT=q7zx9 wv3kj never said\nBUNDLES=x\n");
  const std::string path = WriteInput("0000abce.mo0", data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Both ways of inflating give the same, or both fail.
  platform::File file;
  if (!platform::File::Open(path, platform::OpenMode::kRead, &file).Ok()) std::abort();
  const pak::ZipArchive archive =
      pak::ReadZipArchive(file, size, {pak::kMaxBundleEntries, pak::kMaxBundleDirectory, 1u << 24});
  for (const pak::ZipMember& member : archive.Members) {
    const MemberRead whole = ReadMember(file, member, true);
    const MemberRead stream = ReadMember(file, member, false);
    Check(whole.Ok == stream.Ok, "libdeflate and zlib agree on a member");
    Check(!whole.Ok || whole.Data == stream.Data, "libdeflate and zlib inflate the same");
  }

  pak::PacketJob job(path, setup->log);
  pak::JudgeBundle(setup->config, job, false);
  setup->out.clear();
  setup->err.clear();
  if (job.Locked != pak::LockedPacket::kLocked || !job.Bundle) return 0;
  const pak::BundleScan& scan = *job.Bundle;
  if (!scan.Error.empty() || scan.Empty || scan.Interrupted || scan.AnyBad) return 0;

  // A clean bundle: what the judging read, entry by entry, through the same reader.
  std::vector<std::pair<std::string, std::string>> judged;
  pak::BundleReader reader;
  Check(reader.Open(job.Packet.HostFile(), 4096), "a clean bundle opens again");
  pak::BundleEntry entry;
  while (reader.Next(&entry)) {
    Check(entry.Type == pak::BundleEntry::kPacket, "a clean bundle holds only plain packets");
    std::string packet;
    char block[4096];
    for (size_t got = 0; reader.ReadData(block, sizeof block, &got) && got > 0;)
      packet.append(block, got);
    Check(reader.AtEndOfEntry(), "a clean bundle reads to its end");
    judged.emplace_back(entry.PacketName, std::move(packet));
  }
  Check(static_cast<size_t>(scan.PacketsChecked) == judged.size(), "every packet judged");
  // Every file that unzip -j, or a reader that follows the local headers, would hand a
  // tosser is one of the packets judged, name and bytes.
  for (const auto& files :
       {testing_support::UnzipJ(bytes), testing_support::StreamingUnzip(bytes)}) {
    for (const testing_support::Extracted& extracted : files) {
      Check(extracted.Known, "no file of unknown bytes in a clean bundle");
      bool found = false;
      for (const auto& [name, packet] : judged) {
        found = found || (name == extracted.Name && packet == extracted.Data);
      }
      Check(found, "every packet that would be extracted was judged");
    }
  }
  return 0;
}

int FindUpperAgainstReference(const uint8_t* data, size_t size) {
  Scratch();
  if (size == 0) return 0;
  size_t m = std::min<size_t>(data[0] % 12, size - 1);
  pak::Text pattern =
      pak::UpperText(pak::Text(std::string_view(reinterpret_cast<const char*>(data + 1), m)));
  // The span in a buffer of its own exact size, so that any read past it is caught.
  size_t n = size - 1 - m;
  std::unique_ptr<char[]> span(new char[n == 0 ? 1 : n]);
  std::memcpy(span.get(), data + 1 + m, n);
  std::string_view view(span.get(), n);
  std::optional<size_t> found = pak::FindUpper(view, pak::BuildSkipTable(pattern), pattern);
  std::optional<size_t> expected;
  if (m > 0) {
    for (size_t i = 0; i + m <= n && !expected; ++i) {
      bool same = true;
      for (size_t k = 0; k < m && same; ++k) {
        same = pak::UpperChar(static_cast<uint8_t>(view[i + k])) == pattern.At(k + 1);
      }
      if (same) expected = i;
    }
  }
  Check(found == expected, "FindUpper agrees with a plain search");
  return 0;
}

namespace {

// The parts of an input that NULs separate; the last runs to the end.
std::vector<std::string> PartsOf(const uint8_t* data, size_t size, size_t most) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < most) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  return parts;
}

// A plain reference of the name patterns of file sets: "*" any run of characters, "?" one,
// ASCII letters in either case.
bool MatchesReference(std::string_view name, std::string_view pattern) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  // meets[j]: whether the rest of the pattern from i on matches the name from j on.
  std::vector<char> meets(name.size() + 1, 0), next(name.size() + 1, 0);
  meets[name.size()] = 1;
  for (size_t i = pattern.size(); i-- > 0;) {
    next.assign(name.size() + 1, 0);
    for (size_t j = name.size() + 1; j-- > 0;) {
      if (pattern[i] == '*') {
        next[j] = meets[j] || (j < name.size() && next[j + 1]);
      } else if (j < name.size() && (pattern[i] == '?' || fold(pattern[i]) == fold(name[j]))) {
        next[j] = meets[j + 1];
      }
    }
    meets.swap(next);
  }
  return meets[0] != 0;
}

}  // namespace

int Names(const uint8_t* data, size_t size) {
  Scratch();
  const std::vector<std::string> parts = PartsOf(data, size, 3);
  const std::string& name = parts[0];
  const std::string pattern = parts.size() > 1 ? parts[1] : "*.pkt";
  const pak::Text extension = pak::Text(parts.size() > 2 ? parts[2] : "SFT").Sub(1, 3);

  const pak::WorkName work = pak::ParseWorkName(name);
  if (work.Type != pak::WorkName::kNone) {
    Check(pak::FormatWorkName(work) == name && pak::RoundTrips(work), "a work name reads back");
    Check(pak::IsOwnOutput(name, extension), "a work name is the program's own");
  }
  const std::string key = pak::WorkKey(name);
  Check(key.size() <= pak::kMaxWorkKey && (name.size() > pak::kMaxWorkKey || key == name),
        "work keys");
  Check(pak::MatchesPattern(name, pattern) == (pattern == "*.*" || MatchesReference(name, pattern)),
        "name patterns match as the reference");

  const std::string packet = pak::PlainPacketName(name);
  Check(packet.empty() ||
            (pak::HasPacketExtension(packet) && packet.find_first_of("/\\") == std::string::npos &&
             name.ends_with(packet)),
        "plain packet names");

  // The name of a file a walk can give: not hidden, without a separator.
  const bool listed = !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
  const bool set_pattern = pattern.find_first_of("/\\:") == std::string::npos;
  if (listed && set_pattern && pak::IsOwnOutput(name, extension) &&
      pak::MatchesPattern(name, pattern)) {
    Check(pak::PatternMatchesOwnOutputs(pattern, extension),
          "a pattern that matches an output of the program is told of");
  }
  // Whatever name a renamed packet, moved messages or a kept bundle take, none is taken
  // for input again.
  const bool plain_extension =
      !extension.Empty() && extension.View().find_first_of("./\\") == std::string_view::npos;
  if (listed) {
    for (int n : {0, 1, 2, 9, 10, 11, 99, 100, 101, 998}) {
      if (plain_extension) {
        const std::string renamed = pak::RenamedNames(name, extension)(n);
        Check(pak::IsOwnOutput(renamed, extension), "a renamed packet is never input");
        if (!packet.empty() && !pak::HasPacketExtension(renamed)) {
          const std::string unpacked =
              pak::UnpackedNames("", pak::RenamedNames(packet, extension)(0))(n);
          Check(pak::IsOwnOutput(unpacked, extension), "a renamed entry is never input");
        }
      }
      Check(pak::IsOwnOutput(pak::KeptNames("", name)(n), extension),
            "a kept bundle is never input");
    }
  }

  // The file set of all the bytes: a directory part and a name pattern.
  const std::string file_set(reinterpret_cast<const char*>(data), size);
  const std::string directory = pak::FileSetDirectory(file_set);
  const std::string set_name = pak::FileSetPattern(file_set);
  Check(set_name.find_first_of("/\\:") == std::string::npos, "a name pattern has no directory");
  Check(directory.empty() || directory.back() == '/', "a directory part ends in a separator");
  Check(pak::IsArcmailDirectory(file_set) == (!file_set.empty() && set_name.empty()),
        "a directory alone");
  return 0;
}

namespace {

// Every message in the visible files of a directory: packets, and the packets inside the
// bundles that are not kept originals (B.SIFTED...).
uint32_t VisibleMessages(const std::string& dir) {
  uint32_t messages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    if (name[0] == '.' || !entry.is_regular_file()) continue;
    if (!pak::LooksLikeBundle(path)) {
      messages += MessagesIn(path);
      continue;
    }
    if (name.find(".SIFTED") != std::string::npos) continue;
    platform::File file;
    pak::BundleReader reader;
    if (!platform::File::Open(path, platform::OpenMode::kRead, &file).Ok() ||
        !reader.Open(file, 4096)) {
      continue;
    }
    for (pak::BundleEntry bundled; reader.Next(&bundled);) {
      std::unique_ptr<pak::BufferedStream> stream = reader.EntryStream(bundled.Name, 4096);
      pak::PacketFile entry_packet(*stream);
      if (!entry_packet.Open()) continue;
      while (entry_packet.NextMessage()) ++messages;
    }
  }
  return messages;
}

// The inbound that every command line runs in, by its names relative to it.
const std::map<std::string, std::string>& CommandFiles() {
  using testing_support::Message;
  using testing_support::PacketBuilder;
  static const std::map<std::string, std::string> files = [] {
    Message porn;
    porn.Text = "cheap porn here\r";
    Message looped;
    looped.Text = "Hi\r\x01PATH: 250/1 250/2 250/1\r";
    const std::string bundled =
        PacketBuilder().Add(Message()).Add(testing_support::Spam()).Terminator().Bytes();
    return std::map<std::string, std::string>{
        {"sift.cfg",
         "LOGLEVEL=6\nSCREENLEVEL=6\nLOGBADMSG=1\nSTOPMESSAGE\nSUBJECT=free money\n"
         "CIRCULAR=ALL\nSTOPPACKET\nTEXT=porn\nPACKETS=in/*.pkt\nBUNDLES=in/\n"},
        {"in/0000abcd.pkt", testing_support::PacketWithSpam()},
        {"in/0000abce.pkt", PacketBuilder().Add(porn).Add(Message()).Terminator().Bytes()},
        {"in/0000abcf.pkt", PacketBuilder().Add(Message()).Add(looped).Terminator().Bytes()},
        {"in/0000abd0.pkt", PacketBuilder().Add(Message()).Terminator().Bytes()},
        {"in/0000abd1.mo0", testing_support::ZipOf({{"0000f001.pkt", bundled}})},
    };
  }();
  return files;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
      bytes.append(block, got);
    std::fclose(file);
  }
  return bytes;
}

// Whether every file of the inbound holds what it was made with, and no other is there.
bool InboundUnchanged(const std::string& dir) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/in")) {
    ++files;
    const auto made = CommandFiles().find("in/" + entry.path().filename().string());
    if (made == CommandFiles().end() || ReadWhole(entry.path().string()) != made->second) {
      return false;
    }
  }
  return files == CommandFiles().size() - 1;
}

}  // namespace

int CommandLine(const uint8_t* data, size_t size) {
  Scratch();
  if (size == 0) return 0;
  static const std::string dir = Scratch() + "/command";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/in");
  for (const auto& [name, bytes] : CommandFiles()) {
    const std::string path = dir + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  const uint32_t messages = VisibleMessages(dir + "/in");
  std::vector<std::string> args = PartsOf(data + 1, size - 1, 64);
  if (size == 1) args.clear();
  // What a dry run or a check may not change.
  bool dry = false;
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    const std::string& arg = args[i];
    if (arg == "--report" || arg == "--jobs" || arg == "-j") ++i;  // its value: any word
    dry = dry || arg == "-n" || arg == "--dry-run" || arg == "-t" || arg == "--check";
  }

  // Run in the inbound's directory, touching nothing outside it.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY);
  if (here < 0 || ::chdir(dir.c_str()) != 0) std::abort();
  platform::SetOperationHook([](const platform::FileOp& op) {
    for (const std::string* path : {&op.Path, &op.Other}) {
      const bool inside = path->empty() || *path == "/tmp" ||
                          ((*path)[0] != '/' && path->find("..") == std::string::npos);
      if (!inside) return EACCES;
    }
    return 0;
  });
  std::string out, err;
  int code = 0;
  const int program = data[0] % 3;
  {
    platform::TextOut out_stream(&out), err_stream(&err);
    code = program == 0   ? pak::RunSift(args, out_stream, err_stream)
           : program == 1 ? pak::RunTrim(args, out_stream, err_stream)
                          : pak::RunView(args, out_stream, err_stream);
  }
  platform::SetOperationHook(nullptr);
  if (::fchdir(here) != 0) std::abort();
  ::close(here);

  for (const auto& entry : std::filesystem::directory_iterator(dir + "/in")) {
    Check(entry.path().filename().string()[0] != '.', "no work file left");
  }
  if (program == 0) {
    Check((code >= 0 && code <= 6) || code == 99, "paksift's exit codes");
    Check(VisibleMessages(dir + "/in") == messages, "every message in one visible file");
    if (dry || code == 99) Check(InboundUnchanged(dir), "a dry run changes nothing");
  } else if (program == 1) {
    // The packet named last, as the inbound's files are named (in//x.pkt is in/x.pkt).
    const std::string trimmed =
        args.empty() ? "" : std::filesystem::path(args.back()).lexically_normal().string();
    const auto made = CommandFiles().find(trimmed);
    if (code == 0 && made != CommandFiles().end()) {
      Check(ReadWhole(dir + "/" + pak::ReplaceExtension(trimmed, "BAK")) == made->second &&
                MessagesIn(dir + "/" + trimmed) <
                    MessagesIn(dir + "/" + pak::ReplaceExtension(trimmed, "BAK")),
            "a trim keeps the old packet as its backup");
    } else {
      Check(InboundUnchanged(dir), "a trim that does not go through changes nothing");
    }
  } else {
    Check(code == 0 || code == 2 || code == 99, "pakview's exit codes");
    Check(InboundUnchanged(dir), "a listing changes nothing");
  }
  return 0;
}

int Report(const uint8_t* data, size_t size) {
  static JudgementSetup* setup = new JudgementSetup("report.cfg", kEveryCheck);
  const std::vector<std::string> parts = PartsOf(data, size, 2);
  const std::string shown = parts[0].substr(0, 300);
  const std::string& bytes = parts.size() > 1 ? parts[1] : parts[0];
  const std::string path =
      WriteInput("report.pkt", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  pak::PacketScanResult result = pak::CheckPacket(setup->config, setup->log, path, true);
  setup->out.clear();
  setup->err.clear();

  const std::string report_path = Scratch() + "/report.json";
  std::remove(report_path.c_str());
  std::unique_ptr<pak::FindingReport> report;
  Check(pak::FindingReport::Open(report_path, &report).Ok(), "the report opens");
  pak::PacketOutcome outcome;
  outcome.Result = static_cast<pak::PacketOutcome::Kind>(size % 6);
  outcome.Name = shown + ".SFT";
  outcome.Moves = &result.Moves;
  outcome.DryRun = size % 2 == 0;
  report->Write(shown, result.Findings, outcome);
  report->Close();

  const std::string written = ReadWhole(report_path);
  size_t lines = 0;
  for (size_t at = 0; at < written.size(); ++lines) {
    const size_t end = written.find('\n', at);
    Check(end != std::string::npos, "every line of the report ends");
    const nlohmann::json line = nlohmann::json::parse(written.substr(at, end - at), nullptr, false);
    Check(line.is_object(), "each line of the report is a JSON object");
    Check(lines < result.Findings.size() &&
              line.value("message", 0u) == result.Findings[lines].MessageNumber,
          "a line for each finding, in order");
    for (const char* field : {"time", "packet", "from", "to", "subject", "finding", "done"}) {
      Check(line.contains(field) && line[field].is_string(), "the fields of a finding");
    }
    if (pak::IsUtf8BeyondAscii(shown) || std::all_of(shown.begin(), shown.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80;
        })) {
      Check(line["packet"] == shown, "the packet's name as it is");
    }
    at = end + 1;
  }
  Check(lines == result.Findings.size(), "every finding reported");
  return 0;
}

}  // namespace fuzz
