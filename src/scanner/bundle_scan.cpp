#include "scanner/bundle_scan.h"

#include "packet/bundle.h"
#include "packet/unpack.h"
#include "platform/signals.h"
#include "scanner/rename_move.h"
#include "util/text.h"
#include "util/words.h"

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
      if (entry.SizeKnown && entry.Size > kMaxUnpackedEntry) return shown + " is larger than 64 MB";
      return {};
    case BundleEntry::kDirectory:
      return {};
  }
  return {};
}

std::string Count(size_t n) { return std::to_string(n); }

// The bundle renamed whole, as a bad packet is.
void RenameWhole(const Configuration& config, ScanReport& log, RunTotals& totals,
                 const PacketJob& job) {
  RenamePacket(job.Packet, config.Settings.Extension, log, totals);
  ++totals.RenamesAttempted;
}

}  // namespace

void ReportBadCount(ScanReport& log, const std::string& shown, const PacketScanResult& result) {
  if (result.BadCount == 0) return;
  log.WriteLog(2, shown + " from " + result.OriginText.Str() + " has " + Count(result.BadCount) +
                      " (" + RealToText(result.BadPercentage, 2, 0).Str() + "%) bad msgs");
}

void JudgeBundle(const Configuration& config, ScanReport& report, PacketJob& job,
                 size_t buffer_size) {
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
    const PacketScanResult result = CheckPacket(config, report, *stream, path);
    if (!reader.Error().empty()) break;
    ++scan.PacketsChecked;
    scan.MessagesChecked += static_cast<int32_t>(result.MessageCount);
    scan.BadMessagesFound += static_cast<int32_t>(result.BadCount);
    scan.AnyFlagged = scan.AnyFlagged || result.AnyFlagged;
    if (result.Interrupted) {
      scan.Interrupted = true;
      return;
    }
    ReportBadCount(report, shown, result);
    BundlePacket packet;
    packet.Entry = reader.Index();
    packet.Name = entry.PacketName;
    packet.Shown = path;
    packet.Verdict = DecidePacketAction(result, s.Count, s.Percent);
    if (packet.Verdict == PacketAction::MoveOut) packet.Moves = result.Moves;
    scan.AnyBad = scan.AnyBad || packet.Verdict != PacketAction::Keep;
    if (scan.Packets.size() < kMaxBundleEntries) scan.Packets.push_back(std::move(packet));
  }
  if (!reader.Error().empty()) scan.Error = reader.Error();
}

void FinishBundle(const Configuration& config, ScanReport& log, RunTotals& totals, PacketJob& job) {
  const BundleScan& scan = *job.Bundle;
  const std::string shown = CaretNotation(job.Path);
  totals.PacketsChecked += scan.PacketsChecked;
  totals.MessagesChecked += scan.MessagesChecked;
  totals.BadMessagesFound += scan.BadMessagesFound;
  totals.AnyMessageFlagged = totals.AnyMessageFlagged || scan.AnyFlagged;
  if (!scan.Error.empty()) {
    log.WriteLog(1, "Unable to read bundle " + shown + ": " + CaretNotation(scan.Error));
    return;
  }
  if (scan.Interrupted || !scan.AnyBad) return;
  if (!scan.NotUnpacked.empty()) {
    log.WriteLog(1, "Bundle " + shown + " not unpacked: " + scan.NotUnpacked);
    RenameWhole(config, log, totals, job);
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
  const UnpackOutcome outcome =
      UnpackBundle(job.Packet, plans, config.Settings.Extension, platform::StopRequested);
  if (outcome.Result != UnpackOutcome::kUnpacked) {
    log.WriteLog(1, "Bundle " + shown + " not unpacked: " + CaretNotation(outcome.Error));
    // A bundle that changed meanwhile, or a run that must stop, is left as it is; any other
    // failure leaves the bad mail in a bundle that can still be taken out of the way.
    if (outcome.Result == UnpackOutcome::kChanged || platform::StopRequested()) {
      ++totals.PacketsNotMoved;
    } else {
      RenameWhole(config, log, totals, job);
    }
    return;
  }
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
      log.WriteLog(1, "Unpacking of " + shown + " not finished: " + file.Failure +
                          "; the next run finishes it");
      ++totals.PacketsNotMoved;
      continue;
    }
    switch (file.Kind) {
      case UnpackedFile::kPacket:
        log.WriteLog(1, "Unpacked " + entry + " to " + path);
        break;
      case UnpackedFile::kRenamed:
        log.WriteLog(1, "Renamed " + entry + " to " + path);
        break;
      case UnpackedFile::kMovedOut:
        log.WriteLog(1, Count(plan.Moves.size()) + " bad messages moved from " + entry + " to " + path);
        break;
    }
  }
  if (outcome.KeptVisible) {
    log.WriteLog(1, "Kept bundle " + shown + " as " + CaretNotation(outcome.KeptAs));
  } else if (all_named) {
    log.WriteLog(1, "Bundle " + shown + " left as " + CaretNotation(outcome.KeptAs) + ": " +
                        outcome.KeptFailure);
    ++totals.RenameAttemptsFailed;
  }
}

}  // namespace pak
