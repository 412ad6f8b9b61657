#pragma once

// The scan of an ARCmail bundle: every packet inside it is judged as a bare packet would
// be, named "BUNDLE:ENTRY" in the lines (judging only reads), and then, on the calling
// thread, the bundle gets its verdict. A bundle is clean only when it is one plain ZIP
// archive (bundle/zip_archive.h) of regular files with plain packet names, every one read
// to its end and found right, and judged clean: it is left as it is. One with a packet to
// rename or move from is unpacked into its own directory, each packet getting its verdict
// on the way (inbound/unpack.h), and kept as BUNDLE.SIFTED; one whose unpacking fails is
// renamed whole, as a bad packet is. Any other bundle (that holds anything besides plain
// packets, that cannot be read to its end, that is no ZIP archive, or one another reader
// could take otherwise) is renamed whole whatever its packets hold, so that a tosser never
// takes what was not judged. An empty file is left alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/checks.h"
#include "checks/packet_scan.h"
#include "config/config.h"
#include "config/log.h"
#include "inbound/unpack.h"
#include "scanner/finding_report.h"
#include "scanner/parallel_scan.h"
#include "scanner/rename_move.h"

namespace pak {

// One packet of a bundle as it was judged.
struct BundlePacket {
  uint32_t Entry = 0;  // the entry's index in the bundle
  std::string Name;    // its plain packet name; empty when it has none
  std::string Shown;   // "BUNDLE:ENTRY"
  PacketAction Verdict = PacketAction::kKeep;
  std::vector<uint32_t> Moves;
  std::vector<Finding> Findings;  // when the judging was asked to keep them
};

// What the judging of a bundle found.
struct BundleScan {
  std::string Error;         // why the bundle cannot be judged; empty when it was
  bool Empty = false;        // the file is empty, and left alone
  bool Interrupted = false;  // the judging stopped early: no verdict
  std::vector<BundlePacket> Packets;
  bool AnyBad = false;  // a packet got a verdict to rename or move
  // The totals of all its packets.
  int32_t PacketsChecked = 0;
  int32_t MessagesChecked = 0;
  int32_t BadMessagesFound = 0;
  bool AnyFlagged = false;
};

// Locks the bundle of the job and, when that worked, judges every packet in it (with the
// workers of job.Helpers that have nothing else to do), with the lines kept in job.Report
// (WriteJobLines) and the findings of each packet kept with keep_findings; the result in
// job.Bundle.
void JudgeBundle(const Configuration& config, PacketJob& job, bool keep_findings);

// What carrying out the verdict on a bundle came to, as the run counts it (totals.h).
struct BundleOutcome {
  std::optional<RenameOutcome> Whole;  // the rename of the bundle as a whole, when it was due
  bool BadMailLeft = false;  // left as it is with bad mail in it: it changed, or the run stopped
  std::vector<UnpackPlan> Plans;  // what became of each packet of an unpacking
  UnpackOutcome Unpacked;         // the unpacking, when it was due (kUnpacked: it was made)
};

// Carries out the verdict on a judged bundle, on the calling thread: the lines of its
// changes, and the unpacking or the rename; with dry_run only the lines, saying what would
// be done. The findings go to findings, when there is a report, with what became of their
// packets.
BundleOutcome FinishBundle(const Configuration& config, ScanReport& log, PacketJob& job,
                           bool dry_run, FindingReport* findings);

// The line of a packet with bad messages, as a bare packet and one inside a bundle get it.
void ReportBadCount(ScanReport& log, const std::string& shown, const PacketScanResult& result);

}  // namespace pak
