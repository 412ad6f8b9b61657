#pragma once

// The report of findings (paksift --report FILE): one JSON object per line for each finding
// of the run, written when the packet's verdict has been carried out, so that each says what
// was done. For scripts and for the sysop who asks why a message was flagged.
//
//   {"time": "2026-12-24T08:00:00+01:00", "packet": "in/0000abcd.pkt", "message": 2,
//    "offset": 1234, "from": "Joe", "to": "All", "subject": "FREE MONEY",
//    "line": 7, "rule": "SUBJECT=free money", "check": null, "part": "subject",
//    "level": "StopMessage", "finding": "found FREE MONEY",
//    "done": "moved to in/0000abcd.SFT"}
//
// "line" and "rule" are the number and text of the configuration line that matched or
// switched the check on (null for none); "check" names a structural check (Date, Age,
// OneOrigin, OnePath, WrongMsgID, WrongPath, Circular, MyAddress, ForcedPath, KnownUser) and
// is null for a search criterion; "part" is the part of the message the finding is about.
// Names and subjects are decoded to UTF-8 by the character set the message names (code page
// 437 when it names none); a file name that is no UTF-8 has its bad bytes as U+FFFD.

#include <memory>
#include <string>
#include <vector>

#include "checks/checks.h"
#include "platform/status.h"
#include "platform/text_out.h"

namespace pak {

// What was done to a packet, as the report says it of each finding.
struct PacketOutcome {
  enum Kind {
    kKept,         // no verdict, or the packet was not bad enough
    kRenamed,      // the whole packet took Name
    kNotRenamed,   // a rename was due and failed
    kMovedOut,     // the messages in Moves went to Name
    kNotMoved,     // a move was due and failed
    kInterrupted,  // the scan stopped before the verdict
  };
  Kind Result = kKept;
  std::string Name;
  const std::vector<uint32_t>* Moves = nullptr;
  bool DryRun = false;  // the run only said what it would do
};

class FindingReport {
 public:
  // Opens the report file, appended to (created when missing).
  static platform::Status Open(const std::string& path, std::unique_ptr<FindingReport>* report);

  // Writes one line for each finding of the packet at path.
  void Write(const std::string& path, const std::vector<Finding>& findings,
             const PacketOutcome& outcome);

  void Close() { out_->Close(); }

 private:
  explicit FindingReport(std::unique_ptr<platform::TextOut> out) : out_(std::move(out)) {}
  std::unique_ptr<platform::TextOut> out_;
};

}  // namespace pak
