#include "scanner/finding_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "util/charset.h"

namespace pak {
namespace {

using Json = nlohmann::ordered_json;

const char* LevelName(Action level) {
  switch (level) {
    case kLogOnly:
      return "LogOnly";
    case kStopPacket:
      return "StopPacket";
    case kStopMessage:
      return "StopMessage";
    case kNoAction:
      break;
  }
  return "none";
}

// Bytes of a message field in UTF-8, by the message's character set.
std::string Decoded(const Finding& finding, const std::string& bytes) {
  std::string utf8;
  (finding.Chars ? finding.Chars : Charset::Cp437())->AppendUtf8(bytes, utf8);
  return utf8;
}

// A text of the configuration or of the program (a rule, a finding's words) in UTF-8: as it
// is when it is UTF-8 already (or ASCII), else read as the message's character set.
std::string Utf8Text(const Finding& finding, const std::string& bytes) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii || IsUtf8BeyondAscii(bytes) ? bytes : Decoded(finding, bytes);
}

// What the verdict did to the message of a finding.
std::string Done(const Finding& finding, const PacketOutcome& outcome) {
  const std::string would = outcome.DryRun ? "would be " : "";
  switch (outcome.Result) {
    case PacketOutcome::kRenamed:
      return "packet " + would + "renamed to " + outcome.Name;
    case PacketOutcome::kNotRenamed:
      return "kept: the packet could not be renamed";
    case PacketOutcome::kMovedOut:
      if (outcome.Moves &&
          std::binary_search(outcome.Moves->begin(), outcome.Moves->end(), finding.MessageNumber)) {
        return would + "moved to " + outcome.Name;
      }
      break;
    case PacketOutcome::kNotMoved:
      return "kept: the bad messages could not be moved";
    case PacketOutcome::kInterrupted:
      return "kept: the run was interrupted";
    case PacketOutcome::kKept:
      break;
  }
  return finding.Source.Level == kLogOnly ? "logged" : "kept";
}

// The local time with its offset from UTC, as RFC 3339 writes it: 2026-12-24T08:00:00+01:00.
std::string Now() {
  const platform::LocalTime t = platform::Now();
  const int offset = t.UtcOffset < 0 ? -t.UtcOffset : t.UtcOffset;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.Year, t.Month,
                t.Day, t.Hour, t.Minute, t.Second, t.UtcOffset < 0 ? '-' : '+', offset / 3600,
                offset / 60 % 60);
  return text;
}

}  // namespace

platform::Status FindingReport::Open(const std::string& path,
                                     std::unique_ptr<FindingReport>* report) {
  std::unique_ptr<platform::TextOut> out;
  platform::Status opened = platform::TextOut::OpenFile(path, true, &out);
  if (opened.Ok()) report->reset(new FindingReport(std::move(out)));
  return opened;
}

void FindingReport::Write(const std::string& path, const std::vector<Finding>& findings,
                          const PacketOutcome& outcome) {
  if (findings.empty()) return;
  const std::string time = Now();
  for (const Finding& finding : findings) {
    const FindingSource& source = finding.Source;
    const bool lined = source.Line && source.Line->Number > 0;
    Json line;
    line["time"] = time;
    line["packet"] = path;
    line["message"] = finding.MessageNumber;
    line["offset"] = finding.Offset;
    line["from"] = Decoded(finding, finding.From);
    line["to"] = Decoded(finding, finding.To);
    line["subject"] = Decoded(finding, finding.Subject);
    line["line"] = lined ? Json(source.Line->Number) : Json(nullptr);
    line["rule"] = lined ? Json(Utf8Text(finding, source.Line->Text)) : Json(nullptr);
    line["check"] = *source.Check ? Json(source.Check) : Json(nullptr);
    line["part"] = source.Part;
    line["level"] = LevelName(source.Level);
    line["finding"] = Utf8Text(finding, finding.Text);
    line["done"] = Done(finding, outcome);
    // Bytes that are no UTF-8 (a file name, a rule's text) become U+FFFD.
    out_->WriteLine(line.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  out_->Flush();
}

}  // namespace pak
