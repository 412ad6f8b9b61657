#include "scanner/bundle_scan.h"

#include <functional>

#include "bundle/bundle.h"
#include "inbound/rewrite.h"
#include "inbound/unpack.h"
#include "platform/signals.h"
#include "scanner/rename_move.h"
#include "util/numbers.h"
#include "util/text.h"

namespace pak {
namespace {

// How many of the entries that are no plain packets a line names.
constexpr size_t kEntriesNamed = 3;

// Why a bundle holds something besides plain packets, naming the first entries that are
// not; empty when every entry is one.
std::string NoPlainPackets(const std::vector<BundleEntry>& entries) {
  size_t unusual = 0;
  std::string names;
  const BundleEntry* first = nullptr;
  for (const BundleEntry& entry : entries) {
    if (entry.Type == BundleEntry::kPacket) continue;
    if (!first) first = &entry;
    if (++unusual <= kEntriesNamed) names += (unusual > 1 ? ", " : "") + entry.Name;
  }
  if (!first) return {};
  if (unusual == 1) {
    return "its entry " + first->Name +
           (first->Type == BundleEntry::kRefused ? " has no plain packet name" : " is no packet");
  }
  return std::to_string(unusual) + " of its " + std::to_string(entries.size()) +
         " entries are no plain packets: " + names + (unusual > kEntriesNamed ? ", ..." : "");
}

// The lines of a packet inside a bundle up to a damage of the bundle's data. What the
// packet's reader says after it ("Unable to open ...", "... bytes not read") is about the
// damage, which the bundle's own line tells with its reason.
class UntilDamage : public ScanReport {
 public:
  UntilDamage(ScanReport& report, const BundleReader& reader) : report_(report), reader_(reader) {}

  bool Wants(uint8_t priority) const override { return report_.Wants(priority); }
  void WriteLog(uint8_t priority, std::string_view text) override {
    if (reader_.Error().empty()) report_.WriteLog(priority, text);
  }
  void ListBadMessage(PacketMessage& message, uint64_t offset) override {
    if (reader_.Error().empty()) report_.ListBadMessage(message, offset);
  }

 private:
  ScanReport& report_;
  const BundleReader& reader_;
};

std::string Count(size_t n) {
  return std::to_string(n);
}

// The bundle renamed whole, as a bad packet is.
RenameOutcome RenameWhole(const Configuration& config, ScanReport& log, const PacketJob& job,
                          bool dry_run) {
  return RenamePacket(job.Packet, config.Settings.Extension, log, dry_run);
}

// Writes the findings of every packet of the bundle to the report, each packet with what
// became of it.
void ReportFindings(FindingReport* report, const BundleScan& scan, bool dry_run,
                    const std::function<void(const BundlePacket&, PacketOutcome&)>& done) {
  if (!report) return;
  for (const BundlePacket& packet : scan.Packets) {
    if (packet.Findings.empty()) continue;
    PacketOutcome outcome;
    outcome.DryRun = dry_run;
    done(packet, outcome);
    report->Write(packet.Shown, packet.Findings, outcome);
  }
}

// What the verdicts came to for the packets of a bundle that was renamed whole to name, or
// (name empty) could not be renamed or was left as it was.
void ReportWhole(FindingReport* report, const BundleScan& scan, bool dry_run,
                 const std::string& name) {
  ReportFindings(
      report, scan, dry_run, [&name](const BundlePacket& packet, PacketOutcome& outcome) {
        switch (packet.Verdict) {
          case PacketAction::kKeep:
            break;
          case PacketAction::kRename:
          case PacketAction::kMoveOut:
            // The bundle holds every packet, so the whole bundle took the verdict.
            outcome.Result = name.empty() ? PacketOutcome::kNotRenamed : PacketOutcome::kRenamed;
            outcome.Name = name;
            break;
        }
      });
}

// The lines of an unpacking, done or (dry_run) to be done.
void ReportUnpacking(ScanReport& log, const std::string& shown,
                     const std::vector<UnpackPlan>& plans, const UnpackOutcome& outcome,
                     bool dry_run) {
  bool all_named = true;
  for (const UnpackedFile& file : outcome.Files) {
    const UnpackPlan& plan = plans[file.Plan];
    const std::string entry = CaretNotation(plan.Shown);
    const std::string path = CaretNotation(file.Path);
    if (!file.Published) {
      all_named = false;
      log.WriteLog(1, dry_run ? "Unpacking of " + shown + " would not finish: " + file.Failure
                              : "Unpacking of " + shown + " not finished: " + file.Failure +
                                    "; the next run finishes it");
      continue;
    }
    const std::string moves = Count(plan.Moves.size());
    switch (file.Kind) {
      case UnpackedFile::kPacket:
        log.WriteLog(1, (dry_run ? "Would unpack " : "Unpacked ") + entry + " to " + path);
        break;
      case UnpackedFile::kRenamed:
        log.WriteLog(1, (dry_run ? "Would rename " : "Renamed ") + entry + " to " + path);
        break;
      case UnpackedFile::kMovedOut:
        log.WriteLog(1, (dry_run ? "Would move " + moves + " bad messages from "
                                 : moves + " bad messages moved from ") +
                            entry + " to " + path);
        break;
    }
  }
  if (outcome.KeptVisible) {
    log.WriteLog(1, (dry_run ? "Would keep bundle " : "Kept bundle ") + shown + " as " +
                        CaretNotation(outcome.KeptAs));
  } else if (all_named) {
    log.WriteLog(1, "Bundle " + shown + (dry_run ? " would be left as " : " left as ") +
                        CaretNotation(outcome.KeptAs) + ": " + outcome.KeptFailure);
  }
}

}  // namespace

void ReportBadCount(ScanReport& log, const std::string& shown, const PacketScanResult& result) {
  if (result.BadCount == 0) return;
  log.WriteLog(2, shown + " from " + result.OriginText.Str() + " has " + Count(result.BadCount) +
                      " (" + RealToText(result.BadPercentage, 2, 0).Str() + "%) bad msgs");
}

void JudgeBundle(const Configuration& config, ScanReport& report, PacketJob& job,
                 size_t buffer_size, bool keep_findings) {
  job.Locked = job.Packet.Open(job.Path);
  if (job.Locked != LockedPacket::kLocked) return;
  job.Bundle = std::make_shared<BundleScan>();
  BundleScan& scan = *job.Bundle;
  const std::string bundle = CaretNotation(job.Path);
  BundleReader reader;
  const bool opened = reader.Open(job.Packet.HostFile(), buffer_size);
  if (reader.Empty()) {
    // What a mailer leaves after a session that broke off: nothing to judge, nothing to toss.
    scan.Empty = true;
    report.WriteLog(3, "Bundle " + bundle + " is empty, left alone");
    return;
  }
  report.WriteLog(3, "Checking bundle " + bundle);
  if (!opened) {
    scan.Error = reader.Error();
    return;
  }
  // A bundle that holds anything besides plain packets is not judged whole, whatever its
  // packets hold: a tosser would take the rest unjudged, or under another name. Its packets
  // are still judged, for the findings.
  const std::string unusual = NoPlainPackets(reader.Entries());
  const ScanSettings& s = config.Settings;
  BundleEntry entry;
  while (reader.Next(&entry)) {
    if (platform::StopRequested()) {
      scan.Interrupted = true;
      return;
    }
    if (entry.Type == BundleEntry::kOther) continue;
    const std::string path = EntryShown(job.Path, entry.Name);
    const std::string shown = CaretNotation(path);
    job.Report.SetEntry(reader.Index());
    std::unique_ptr<BufferedStream> stream = reader.EntryStream(path, buffer_size);
    UntilDamage lines(report, reader);
    PacketScanResult result =
        CheckPacket(config, lines, *stream, path, keep_findings, BundleTexts(job.Path));
    BundlePacket packet;
    packet.Entry = reader.Index();
    packet.Name = entry.PacketName;
    packet.Shown = path;
    packet.Findings = std::move(result.Findings);
    if (result.Interrupted) {
      scan.Interrupted = true;
      scan.Packets.push_back(std::move(packet));
      return;
    }
    // The rest of the entry, which the packet's reader may have left, is read too: only an
    // entry whose every byte was found right, and whose every message was judged, can count
    // as judged.
    if (!reader.AtEndOfEntry() || result.Unreadable) {
      scan.Error = !reader.Error().empty()
                       ? reader.Error()
                       : "entry " + entry.Name + " could not be judged to its end";
      return;
    }
    ++scan.PacketsChecked;
    scan.MessagesChecked += static_cast<int32_t>(result.MessageCount);
    scan.BadMessagesFound += static_cast<int32_t>(result.BadCount);
    scan.AnyFlagged = scan.AnyFlagged || result.AnyFlagged;
    ReportBadCount(report, shown, result);
    packet.Verdict = DecidePacketAction(result, s.Count, s.Percent);
    if (packet.Verdict == PacketAction::kMoveOut) packet.Moves = result.Moves;
    scan.AnyBad = scan.AnyBad || packet.Verdict != PacketAction::kKeep;
    scan.Packets.push_back(std::move(packet));
  }
  scan.Error = unusual;
}

BundleOutcome FinishBundle(const Configuration& config, ScanReport& log, PacketJob& job,
                           bool dry_run, FindingReport* findings) {
  const BundleScan& scan = *job.Bundle;
  const std::string shown = CaretNotation(job.Path);
  BundleOutcome done;
  if (scan.Empty) return done;
  if (!scan.Error.empty()) {
    // Whatever its packets hold: what cannot be judged whole never reaches the tosser.
    log.WriteLog(1, "Bundle " + shown + " cannot be judged: " + CaretNotation(scan.Error));
    done.Whole = RenameWhole(config, log, job, dry_run);
    ReportWhole(findings, scan, dry_run, done.Whole->Name);
    return done;
  }
  if (scan.Interrupted) {
    ReportFindings(findings, scan, dry_run, [](const BundlePacket&, PacketOutcome& outcome) {
      outcome.Result = PacketOutcome::kInterrupted;
    });
    return done;
  }
  if (!scan.AnyBad) {
    ReportFindings(findings, scan, dry_run, [](const BundlePacket&, PacketOutcome&) {});
    return done;
  }
  std::vector<UnpackPlan> plans;
  for (const BundlePacket& packet : scan.Packets) {
    UnpackPlan plan;
    plan.Entry = packet.Entry;
    plan.Name = packet.Name;
    plan.Shown = packet.Shown;
    plan.Verdict = packet.Verdict;
    plan.Moves = packet.Moves;
    plans.push_back(std::move(plan));
  }
  const Text& extension = config.Settings.Extension;
  done.Unpacked = dry_run ? PlanUnpack(job.Path, plans, extension)
                          : UnpackBundle(job.Packet, plans, extension, platform::StopRequested);
  const UnpackOutcome& outcome = done.Unpacked;
  if (outcome.Result != UnpackOutcome::kUnpacked) {
    log.WriteLog(1, "Bundle " + shown + " not unpacked: " + CaretNotation(outcome.Error));
    // A bundle that changed meanwhile, or a run that must stop, is left as it is; any other
    // failure leaves the bad mail in a bundle that can still be taken out of the way.
    if (outcome.Result == UnpackOutcome::kChanged || platform::StopRequested()) {
      done.BadMailLeft = true;
      ReportWhole(findings, scan, dry_run, std::string());
    } else {
      done.Whole = RenameWhole(config, log, job, dry_run);
      ReportWhole(findings, scan, dry_run, done.Whole->Name);
    }
    return done;
  }
  ReportUnpacking(log, shown, plans, outcome, dry_run);
  if (!outcome.Unflushed.Ok()) log.WriteLog(1, UnflushedLine(outcome.Unflushed));
  // Each packet's findings with the file its verdict made: the renamed packet, or the
  // packet of the moved messages.
  ReportFindings(findings, scan, dry_run, [&](const BundlePacket& packet, PacketOutcome& reported) {
    for (const UnpackedFile& file : outcome.Files) {
      if (plans[file.Plan].Entry != packet.Entry) continue;
      if (file.Kind == UnpackedFile::kRenamed) {
        reported.Result = PacketOutcome::kRenamed;
        reported.Name = file.Path;
      } else if (file.Kind == UnpackedFile::kMovedOut) {
        reported.Result = PacketOutcome::kMovedOut;
        reported.Name = file.Path;
        reported.Moves = &packet.Moves;
      }
    }
  });
  done.Plans = std::move(plans);
  return done;
}

}  // namespace pak
