#pragma once

// Judging the packets of a file set on several threads while everything a sysop sees
// stays as one thread gives it: each packet is locked and judged by a worker, its report
// lines are kept by its job, and the calling thread writes them and then carries out the
// packet's verdict, one packet after the other in the order of the list. Judging only
// reads; every change to a file and every line written happens on the calling thread.
//
// No worker ever waits for the writing: a job keeps its lines in memory up to a few
// kilobytes and the rest in a scratch file of its own. The workers take the next packet
// by an atomic counter and wait only when they are far ahead of the writing (kMostAhead
// packets, each of which holds its file open). A worker that has no file left to take
// helps with the packets of the bundles that other workers are judging (HelpBoard).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "checks/packet_scan.h"
#include "config/config.h"
#include "config/log.h"
#include "inbound/packet_lock.h"
#include "platform/file.h"

namespace pak {

// The lines of one packet's scan, kept until the calling thread writes them: in memory up to
// kHeldBytes, beyond that in a scratch file (in memory still where none can be had). Bad
// messages to be listed are kept as their offsets and read again when they are written.
class BufferedReport : public ScanReport {
 public:
  explicit BufferedReport(const Log& log) : log_(log) {}

  bool Wants(uint8_t priority) const override { return log_.Wants(priority); }
  void WriteLog(uint8_t priority, std::string_view text) override;
  void ListBadMessage(PacketMessage& message, uint64_t offset) override;

  // The listings from now on are of messages of this entry of a bundle.
  void SetEntry(uint32_t entry) { entry_ = entry; }

  // On the calling thread, once the worker is done with the packet: writes the lines in the
  // order they came, the listings through list (given the bundle's entry and the offset of
  // the message).
  void WriteTo(Log& log, const std::function<void(uint32_t entry, uint64_t offset)>& list);
  // Moves the lines of another report after those of this one, in their order (those of an
  // entry of a bundle that another worker judged).
  void Append(BufferedReport& from);
  // The log the lines are for.
  const Log& Destination() const { return log_; }

  static constexpr size_t kHeldBytes = 8 * 1024;

 private:
  void Keep(const void* bytes, size_t n);
  // Moves what is held to the scratch file; false when it cannot (it stays held).
  bool Spill();
  // Gives each whole record at the start of bytes to each; gives how many bytes they took.
  static size_t ForRecords(std::string_view bytes,
                           const std::function<void(std::string_view record)>& each);
  // Gives every record, in order, to each, and forgets them; a scratch file that cannot be
  // read back is told to errors.
  void TakeRecords(const std::function<void(std::string_view record)>& each, ScanReport& errors);

  const Log& log_;
  std::string held_;       // records: a priority byte, then a length and the text of a line,
                           // or (priority 0) the entry and offset of a message to list
  platform::File spill_;   // the records before those held, once there were too many
  uint64_t spilled_ = 0;   // bytes in spill_
  bool no_spill_ = false;  // no scratch file could be had: everything is held
  uint32_t entry_ = 0;
};

struct BundleScan;  // bundle_scan.h

// Work of one job that the workers with no job of their own may share: the entries of a
// bundle.
class SharedWork {
 public:
  virtual ~SharedWork() = default;
  // Does pieces of the work on the calling thread while there are pieces it may take.
  virtual void Help() = 0;
};

// Where the jobs of the workers offer work to share, and where a worker that has no job left
// helps with it, so that the last large jobs of a run do not leave the other cores idle.
class HelpBoard {
 public:
  // A worker starts; called before its thread does.
  void Starting();
  // Offers work until Withdraw. Help may be called on it from any worker until then, and
  // by a worker that had picked it before, once more after.
  void Offer(std::shared_ptr<SharedWork> work);
  void Withdraw(const SharedWork* work);
  // The offered work has a piece to take again: one helper is woken.
  void Poke();
  // A worker that has taken its last job: helps with what is offered until no worker has a
  // job any more.
  void HelpUntilDone();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<SharedWork>> offered_;
  int busy_ = 0;        // the workers that may still take a job
  uint64_t pokes_ = 0;  // how often work was offered or poked
};

// One packet, or one bundle of packets, of a file set on its way through the scan.
struct PacketJob {
  PacketJob(std::string path, const Log& log) : Path(std::move(path)), Report(log) {}

  std::string Path;
  LockedPacket Packet;  // held from the judging to the verdict
  LockedPacket::Result Locked = LockedPacket::kFailed;
  LockedPacket::Change Change = LockedPacket::kUnknown;  // once judged whole: how the file
                                                         // differed from what was locked
  PacketScanResult Result;
  BufferedReport Report;
  std::shared_ptr<BundleScan> Bundle;  // a bundle's: what its judging found
  HelpBoard* Helpers = nullptr;        // where a worker's job may offer work to share
  bool Skipped = false;                // not judged: the run had to stop first
};

// Writes the lines a job keeps to log, on the calling thread, listing its bad messages from
// its file again.
void WriteJobLines(PacketJob& job, Log& log);

// Locks the packet of the job and, when that worked, scans it through a stream with a buffer
// of buffer_size bytes, with its lines going to report (and its findings into its result
// with keep_findings).
void JudgePacket(const Configuration& config, ScanReport& report, PacketJob& job,
                 size_t buffer_size, bool keep_findings);

// How a job's file is judged: locked and read through a stream with a buffer of buffer_size
// bytes, its lines going to report (JudgePacket, or JudgeBundle of bundle_scan.h).
using Judge = std::function<void(ScanReport& report, PacketJob& job, size_t buffer_size)>;

// Judges the files at paths on `workers` threads (one file at a time each, and never more
// threads than files, unless their judging can be shared: bundles) and gives each job, with
// its lines written to log, to finish on the calling thread, in the order of paths. Stops
// taking files when the program must stop (platform::StopRequested); the files judged ahead
// of the last one finished are then dropped unchanged.
void ScanInParallel(const std::vector<std::string>& paths, int workers, Log& log,
                    const Judge& judge, const std::function<void(PacketJob& job)>& finish,
                    bool shared = false);

// The number of threads that judge when none is asked for: one per core, at most kMaxJobs.
constexpr int kMaxJobs = 16;
int DefaultJobs();

}  // namespace pak
