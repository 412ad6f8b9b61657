#include "scanner/bundle_scan.h"

#include <functional>

#include "packet/bundle.h"
#include "packet/unpack.h"
#include "platform/signals.h"
#include "scanner/rename_move.h"
#include "util/numbers.h"
#include "util/text.h"

namespace pak {
namespace {

// Notes the first reason why a bundle cannot be unpacked.
void CannotUnpack(BundleScan& scan, const std::string& why) {
  if (scan.NotUnpacked.empty()) scan.NotUnpacked = why;
}

// The entry's kind when it is no packet to judge, as a warning; empty for a packet.
std::string Unusual(const BundleEntry& entry, const std::string& shown) {
  switch (entry.Type) {
    case BundleEntry::kOther:
    case BundleEntry::kNotFile:
      return shown + " is no packet";
    case BundleEntry::kRefused:
      return shown + " is refused: not a plain packet name";
    case BundleEntry::kPacket:
      return {};
    case BundleEntry::kDirectory:
      return {};
  }
  return {};
}

std::string Count(size_t n) {
  return std::to_string(n);
}

// The bundle renamed whole, as a bad packet is; its new name, empty when it kept its own.
std::string RenameWhole(const Configuration& config, ScanReport& log, RunTotals& totals,
                        const PacketJob& job, bool dry_run) {
  ++totals.RenamesAttempted;
  return RenamePacket(job.Packet, config.Settings.Extension, log, totals, dry_run);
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
          case PacketAction::Keep:
            break;
          case PacketAction::Rename:
          case PacketAction::MoveOut:
            // The bundle holds every packet, so the whole bundle took the verdict.
            outcome.Result = name.empty() ? PacketOutcome::kNotRenamed : PacketOutcome::kRenamed;
            outcome.Name = name;
            break;
        }
      });
}

// The lines of an unpacking, done or (dry_run) to be done, with its totals.
void ReportUnpacking(ScanReport& log, RunTotals& totals, const std::string& shown,
                     const std::vector<UnpackPlan>& plans, const UnpackOutcome& outcome,
                     bool dry_run) {
  bool all_named = true;
  for (const UnpackedFile& file : outcome.Files) {
    const UnpackPlan& plan = plans[file.Plan];
    const std::string entry = CaretNotation(plan.Shown);
    const std::string path = CaretNotation(file.Path);
    if (file.Kind == UnpackedFile::kRenamed) ++totals.RenamesAttempted;
    if (file.Kind == UnpackedFile::kMovedOut) {
      ++totals.PacketsMovedFrom;
      totals.MessagesMoved += static_cast<int32_t>(plan.Moves.size());
    }
    if (!file.Published) {
      all_named = false;
      log.WriteLog(1, dry_run ? "Unpacking of " + shown + " would not finish: " + file.Failure
                              : "Unpacking of " + shown + " not finished: " + file.Failure +
                                    "; the next run finishes it");
      ++totals.PacketsNotMoved;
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
    ++totals.RenameAttemptsFailed;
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
  BundleReader reader;
  if (!reader.Open(job.Packet.HostFile(), buffer_size)) {
    scan.Error = reader.Error();
    return;
  }
  report.WriteLog(3, "Checking bundle " + CaretNotation(job.Path));
  const ScanSettings& s = config.Settings;
  uint64_t total = 0;
  uint32_t entries = 0;
  BundleEntry entry;
  while (reader.Next(&entry)) {
    if (platform::StopRequested()) {
      scan.Interrupted = true;
      return;
    }
    if (entry.Type == BundleEntry::kDirectory) continue;
    if (++entries > kMaxBundleEntries) CannotUnpack(scan, "it holds more than 1000 entries");
    const std::string path = EntryShown(job.Path, entry.Name);
    const std::string shown = CaretNotation(path);
    if (const std::string unusual = Unusual(entry, shown); !unusual.empty()) {
      report.WriteLog(3, unusual);
      CannotUnpack(scan, unusual);
    }
    if (entry.Type != BundleEntry::kPacket && entry.Type != BundleEntry::kRefused) continue;
    total += entry.Size;
    if (total > kMaxUnpackedBundle) CannotUnpack(scan, "its packets add up to more than 1 GB");

    job.Report.SetEntry(reader.Index());
    std::unique_ptr<BufferedStream> stream = reader.EntryStream(path, buffer_size);
    PacketScanResult result =
        CheckPacket(config, report, *stream, path, keep_findings, BundleTexts(job.Path));
    if (!reader.Error().empty()) break;
    ++scan.PacketsChecked;
    scan.MessagesChecked += static_cast<int32_t>(result.MessageCount);
    scan.BadMessagesFound += static_cast<int32_t>(result.BadCount);
    scan.AnyFlagged = scan.AnyFlagged || result.AnyFlagged;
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
    ReportBadCount(report, shown, result);
    packet.Verdict = DecidePacketAction(result, s.Count, s.Percent);
    if (packet.Verdict == PacketAction::MoveOut) packet.Moves = result.Moves;
    scan.AnyBad = scan.AnyBad || packet.Verdict != PacketAction::Keep;
    if (scan.Packets.size() < kMaxBundleEntries) scan.Packets.push_back(std::move(packet));
  }
  if (!reader.Error().empty()) scan.Error = reader.Error();
}

void FinishBundle(const Configuration& config, ScanReport& log, RunTotals& totals, PacketJob& job,
                  bool dry_run, FindingReport* findings) {
  const BundleScan& scan = *job.Bundle;
  const std::string shown = CaretNotation(job.Path);
  totals.PacketsChecked += scan.PacketsChecked;
  totals.MessagesChecked += scan.MessagesChecked;
  totals.BadMessagesFound += scan.BadMessagesFound;
  totals.AnyMessageFlagged = totals.AnyMessageFlagged || scan.AnyFlagged;
  if (!scan.Error.empty()) {
    log.WriteLog(1, "Unable to read bundle " + shown + ": " + CaretNotation(scan.Error));
    ReportFindings(findings, scan, dry_run, [](const BundlePacket&, PacketOutcome&) {});
    return;
  }
  if (scan.Interrupted) {
    ReportFindings(findings, scan, dry_run, [](const BundlePacket&, PacketOutcome& outcome) {
      outcome.Result = PacketOutcome::kInterrupted;
    });
    return;
  }
  if (!scan.AnyBad) {
    ReportFindings(findings, scan, dry_run, [](const BundlePacket&, PacketOutcome&) {});
    return;
  }
  if (!scan.NotUnpacked.empty()) {
    log.WriteLog(1, "Bundle " + shown + " not unpacked: " + scan.NotUnpacked);
    ReportWhole(findings, scan, dry_run, RenameWhole(config, log, totals, job, dry_run));
    return;
  }

  std::vector<UnpackPlan> plans;
  for (const BundlePacket& packet : scan.Packets) {
    UnpackPlan plan;
    plan.Entry = packet.Entry;
    plan.Name = packet.Name;
    plan.Shown = packet.Shown;
    plan.Action = packet.Verdict == PacketAction::Rename    ? UnpackPlan::kRename
                  : packet.Verdict == PacketAction::MoveOut ? UnpackPlan::kMoveOut
                                                            : UnpackPlan::kKeep;
    plan.Moves = packet.Moves;
    plans.push_back(std::move(plan));
  }
  const Text& extension = config.Settings.Extension;
  const UnpackOutcome outcome =
      dry_run ? PlanUnpack(job.Path, plans, extension)
              : UnpackBundle(job.Packet, plans, extension, platform::StopRequested);
  if (outcome.Result != UnpackOutcome::kUnpacked) {
    log.WriteLog(1, "Bundle " + shown + " not unpacked: " + CaretNotation(outcome.Error));
    // A bundle that changed meanwhile, or a run that must stop, is left as it is; any other
    // failure leaves the bad mail in a bundle that can still be taken out of the way.
    if (outcome.Result == UnpackOutcome::kChanged || platform::StopRequested()) {
      ++totals.PacketsNotMoved;
      ReportWhole(findings, scan, dry_run, std::string());
    } else {
      ReportWhole(findings, scan, dry_run, RenameWhole(config, log, totals, job, dry_run));
    }
    return;
  }
  ReportUnpacking(log, totals, shown, plans, outcome, dry_run);
  // Each packet's findings with the file its verdict made: the renamed packet, or the
  // packet of the moved messages.
  ReportFindings(findings, scan, dry_run, [&](const BundlePacket& packet, PacketOutcome& done) {
    for (const UnpackedFile& file : outcome.Files) {
      if (plans[file.Plan].Entry != packet.Entry) continue;
      if (file.Kind == UnpackedFile::kRenamed) {
        done.Result = PacketOutcome::kRenamed;
        done.Name = file.Path;
      } else if (file.Kind == UnpackedFile::kMovedOut) {
        done.Result = PacketOutcome::kMovedOut;
        done.Name = file.Path;
        done.Moves = &packet.Moves;
      }
    }
  });
}

}  // namespace pak
