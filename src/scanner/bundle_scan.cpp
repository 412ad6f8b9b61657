#include "scanner/bundle_scan.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "bundle/bundle.h"
#include "inbound/rewrite.h"
#include "inbound/unpack.h"
#include "platform/signals.h"
#include "scanner/rename_move.h"
#include "util/numbers.h"
#include "util/text.h"

namespace pak {
namespace {

// The buffers of a bundle's reading, the same on every thread: where a damage of an entry is
// found, and so the lines of its packet before it, do not depend on the thread that reads it.
constexpr size_t kBundleBuffer = 16 * 1024;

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

// One packet of a bundle as its worker judged it.
struct JudgedEntry {
  uint32_t Index = 0;
  BundleEntry Entry;
  std::string Path;  // "BUNDLE:ENTRY"
  PacketScanResult Result;
  std::string Error;     // why the bundle cannot be judged, found with this entry
  bool Damaged = false;  // the bundle's data is damaged within the entry
};

// Judges one packet of a bundle, through a reader of the bundle's own, its lines going to
// report.
struct EntryJudge {
  const Configuration& Config;
  const std::string& Bundle;
  bool KeepFindings;

  JudgedEntry operator()(BundleReader& reader, uint32_t index, ScanReport& report) const {
    JudgedEntry judged;
    judged.Index = index;
    if (!reader.SkipTo(index, &judged.Entry)) {
      judged.Error = reader.Error();
      return judged;
    }
    judged.Path = EntryShown(Bundle, judged.Entry.Name);
    std::unique_ptr<BufferedStream> stream = reader.EntryStream(judged.Path, kBundleBuffer);
    judged.Result =
        CheckPacket(Config, report, *stream, judged.Path, KeepFindings, BundleTexts(Bundle));
    if (judged.Result.Interrupted) return judged;
    // The rest of the entry, which the packet's reader may have left, is read too: only an
    // entry whose every byte was found right, and whose every message was judged, can count
    // as judged.
    if (!reader.AtEndOfEntry() || judged.Result.Unreadable) {
      judged.Damaged = !reader.Error().empty();
      judged.Error = judged.Damaged
                         ? reader.Error()
                         : "entry " + judged.Entry.Name + " could not be judged to its end";
    }
    return judged;
  }
};

// Whether the judging of a bundle ends with this entry.
bool EndsTheJudging(const JudgedEntry& judged) {
  return judged.Result.Interrupted || !judged.Error.empty();
}

// Takes the next judged packet of a bundle, in the order of the entries, into its scan, with
// the line of its bad messages; false when the bundle's judging ends with it.
bool TakeEntry(const ScanSettings& s, ScanReport& report, JudgedEntry& judged, BundleScan& scan) {
  if (!judged.Error.empty()) {
    scan.Error = judged.Error;
    return false;
  }
  const PacketScanResult& result = judged.Result;
  BundlePacket packet;
  packet.Entry = judged.Index;
  packet.Name = judged.Entry.PacketName;
  packet.Shown = judged.Path;
  packet.Findings = std::move(judged.Result.Findings);
  if (result.Interrupted) {
    scan.Interrupted = true;
    scan.Packets.push_back(std::move(packet));
    return false;
  }
  ++scan.PacketsChecked;
  scan.MessagesChecked += static_cast<int32_t>(result.MessageCount);
  scan.BadMessagesFound += static_cast<int32_t>(result.BadCount);
  scan.AnyFlagged = scan.AnyFlagged || result.AnyFlagged;
  ReportBadCount(report, CaretNotation(judged.Path), result);
  packet.Verdict = DecidePacketAction(result, s.Count, s.Percent);
  if (packet.Verdict == PacketAction::kMoveOut) packet.Moves = result.Moves;
  scan.AnyBad = scan.AnyBad || packet.Verdict != PacketAction::kKeep;
  scan.Packets.push_back(std::move(packet));
  return true;
}

// The packets of a bundle, judged by its worker and by the workers that have no job left
// (HelpBoard), each through a reader of its own, while the bundle's worker takes them into
// the scan in the order of the entries: the lines are those one thread gives. At most
// kEntriesAhead packets are judged ahead of the one taken next. The lines of each packet are
// kept until it is taken: those of a packet within which the bundle's data is damaged are
// dropped, since how far its reading got before the damage was found depends on how its
// data was inflated (whole or as a stream) and not on the packet; the line of the bundle
// tells the damage.
class SharedEntries : public SharedWork {
 public:
  SharedEntries(const EntryJudge& judge, const BundleReader& reader, std::vector<uint32_t> indexes,
                const Log& log)
      : judge_(judge),
        indexes_(std::move(indexes)),
        log_(log),
        pieces_(indexes_.size()),
        end_(indexes_.size()) {
    for (const uint32_t index : indexes_) {
      shareable_.push_back(reader.Entries()[index].Size >= kShareBytes ? 1 : 0);
    }
  }

  // Whether some packet is large enough to be worth another worker's judging.
  bool AnyShareable() const {
    return std::find(shareable_.begin(), shareable_.end(), 1) != shareable_.end();
  }

  // Lets other workers read the bundle that reader reads, before the work is offered to
  // them; false when they cannot.
  bool Share(const BundleReader& reader) { return source_.Share(reader, kBundleBuffer); }

  void Help() override {
    std::unique_ptr<BundleReader> reader;
    while (Takeable(true)) {
      if (!reader && !(reader = Reader())) return;
      const std::optional<size_t> k = Take(true);
      if (!k) break;
      Judge(*reader, *k);
      // A reader that found a damage reads nothing more.
      if (!reader->Error().empty()) return;
    }
    if (reader) {
      const std::lock_guard<std::mutex> lock(mutex_);
      idle_readers_.push_back(std::move(reader));
    }
  }

  // On the bundle's worker, with its own reader: judges and takes every packet into scan,
  // their lines going to report, the other workers judging some when they are offered the
  // work on board; false when the judging ended before the last one. Returns once no other
  // worker judges one.
  bool Run(BundleReader& reader, BundleScan& scan, BufferedReport& report, HelpBoard* board) {
    bool ended = false;
    while (!ended) {
      bool room_made = false;
      std::unique_ptr<Piece> piece = Next(&room_made);
      if (piece) {
        if (!piece->Judged.Damaged) report.Append(piece->Lines);
        ended = !TakeEntry(judge_.Config.Settings, report, piece->Judged, scan);
        if (board && room_made) board->Poke();
      } else if (taken_ == pieces_.size()) {
        break;
      } else if (platform::StopRequested()) {
        scan.Interrupted = true;
        ended = true;
      } else if (const std::optional<size_t> k = Take(false)) {
        Judge(reader, *k);
      } else {
        // For the next packet, judged by another worker, or for one to take; and when no
        // packet is being judged any more (the run must stop), for nothing.
        std::unique_lock<std::mutex> lock(mutex_);
        judged_.wait(lock, [this] {
          return pieces_[taken_] != nullptr || TakeableLocked(false) || judging_ == 0;
        });
      }
    }
    // Nothing more is taken, and no other worker judges a packet any longer.
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    judged_.wait(lock, [this] { return judging_ == 0; });
    return !ended;
  }

 private:
  // Enough for every other worker to judge one while the bundle's worker judges its own.
  static constexpr size_t kEntriesAhead = kMaxJobs;
  // A smaller packet is judged sooner than another worker would be woken for it.
  static constexpr uint64_t kShareBytes = 64 * 1024;

  struct Piece {
    explicit Piece(const Log& log) : Lines(log) {}
    BufferedReport Lines;
    JudgedEntry Judged;
  };

  // Whether the next packet may be judged now: by the bundle's worker, or by a helper (one
  // large enough to be worth it).
  bool TakeableLocked(bool helper) const {
    return !closed_ && next_ < std::min(end_, taken_ + kEntriesAhead) &&
           (!helper || shareable_[next_] != 0) && !platform::StopRequested();
  }
  bool Takeable(bool helper) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return TakeableLocked(helper);
  }
  // Claims the next packet to judge.
  std::optional<size_t> Take(bool helper) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!TakeableLocked(helper)) return std::nullopt;
    ++judging_;
    return next_++;
  }
  // The next packet to take into the scan, once it is judged; *room_made when taking it
  // lets a packet be judged that could not be before.
  std::unique_ptr<Piece> Next(bool* room_made) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (taken_ == pieces_.size() || !pieces_[taken_]) return nullptr;
    *room_made = next_ == taken_ + kEntriesAhead && next_ < end_;
    return std::move(pieces_[taken_++]);
  }
  // A reader for a helper: one that a helper before left, or a new one.
  std::unique_ptr<BundleReader> Reader() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_readers_.empty()) {
        std::unique_ptr<BundleReader> reader = std::move(idle_readers_.back());
        idle_readers_.pop_back();
        return reader;
      }
    }
    auto reader = std::make_unique<BundleReader>();
    if (!reader->Share(source_, kBundleBuffer)) return nullptr;
    return reader;
  }

  // Judges packet k into a piece of its own, for the bundle's worker to take.
  void Judge(BundleReader& reader, size_t k) {
    auto piece = std::make_unique<Piece>(log_);
    piece->Lines.SetEntry(indexes_[k]);
    piece->Judged = judge_(reader, indexes_[k], piece->Lines);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The packets after one that ends the judging are not judged.
      if (EndsTheJudging(piece->Judged)) end_ = std::min(end_, k + 1);
      pieces_[k] = std::move(piece);
      --judging_;
    }
    judged_.notify_all();
  }

  const EntryJudge judge_;  // its references stay good while a packet is being judged
  BundleReader source_;     // what the readers of other workers are made from
  const std::vector<uint32_t> indexes_;
  const Log& log_;
  std::mutex mutex_;
  std::condition_variable judged_;
  std::vector<std::unique_ptr<Piece>> pieces_;  // judged packets, by index into indexes_
  std::vector<std::unique_ptr<BundleReader>> idle_readers_;  // of helpers that left
  std::vector<uint8_t> shareable_;  // by packet: 1 when a helper may judge it
  size_t next_ = 0;                 // the next packet to judge
  size_t taken_ = 0;                // the next packet to take into the scan
  size_t end_;                      // no packet from here on is judged
  size_t judging_ = 0;              // packets being judged now
  bool closed_ = false;
};

}  // namespace

void ReportBadCount(ScanReport& log, const std::string& shown, const PacketScanResult& result) {
  if (result.BadCount == 0) return;
  log.WriteLog(2, shown + " from " + result.OriginText.Str() + " has " + Count(result.BadCount) +
                      " (" + RealToText(result.BadPercentage, 2, 0).Str() + "%) bad msgs");
}

void JudgeBundle(const Configuration& config, PacketJob& job, bool keep_findings) {
  job.Locked = job.Packet.Open(job.Path);
  if (job.Locked != LockedPacket::kLocked) return;
  job.Bundle = std::make_shared<BundleScan>();
  BundleScan& scan = *job.Bundle;
  BufferedReport& report = job.Report;
  const std::string bundle = CaretNotation(job.Path);
  BundleReader reader;
  const bool opened = reader.Open(job.Packet.HostFile(), kBundleBuffer);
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
  std::vector<uint32_t> packets;
  for (uint32_t i = 0; i < reader.Entries().size(); ++i) {
    if (reader.Entries()[i].Type != BundleEntry::kOther) packets.push_back(i);
  }
  const size_t count = packets.size();
  const auto entries =
      std::make_shared<SharedEntries>(EntryJudge{config, job.Path, keep_findings}, reader,
                                      std::move(packets), report.Destination());
  // Other workers may judge some of the packets when they have nothing else to do.
  HelpBoard* board = job.Helpers && count > 1 && entries->AnyShareable() && entries->Share(reader)
                         ? job.Helpers
                         : nullptr;
  if (board) board->Offer(entries);
  const bool judged_all = entries->Run(reader, scan, report, board);
  if (board) board->Withdraw(entries.get());
  if (judged_all) scan.Error = unusual;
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
