#pragma once

// Judging the packets of a file set on several threads while everything a sysop sees
// stays as one thread gives it: each packet is locked and judged by a worker, its report
// lines are kept in a small buffer of its own, and the calling thread writes them and then
// carries out the packet's verdict, one packet after the other in the order of the list.
// Judging only reads; every change to a file and every line written happens on the calling
// thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "packet/packet_lock.h"
#include "scanner/config.h"
#include "scanner/log.h"
#include "scanner/packet_scan.h"

namespace pak {

// The lines of one packet's scan, kept until the calling thread writes them. A worker that
// has filled the buffer waits until the packet's turn to be written has come, so that the
// lines of packets judged ahead take little memory; bad messages to be listed are kept as
// their offsets and read again when they are written.
class BufferedReport : public ScanReport {
 public:
  explicit BufferedReport(const Log& log) : log_(log) {}

  bool Wants(uint8_t priority) const override { return log_.Wants(priority); }
  void WriteLog(uint8_t priority, std::string_view text) override;
  void ListBadMessage(PacketMessage& message, uint64_t offset) override;

  // The listings from now on are of messages of this entry of a bundle.
  void SetEntry(uint32_t entry) { entry_ = entry; }

  // The worker is done with the packet.
  void Finish();
  // Gives up a packet that will not be written: a waiting worker goes on, and later lines are
  // dropped.
  void Abandon();

  // On the calling thread: writes the lines as they come, the listings through list (given
  // the bundle's entry and the offset of the message), until the worker has finished.
  void Drain(Log& log, const std::function<void(uint32_t entry, uint64_t offset)>& list);

 private:
  struct Line {
    uint8_t Priority;  // 0 for a listing
    uint32_t Entry;    // of a bundle, the message to list is in
    uint64_t Offset;   // of the message to list
    std::string Text;
  };
  void Add(Line line);

  const Log& log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  size_t bytes_ = 0;
  uint32_t entry_ = 0;
  bool draining_ = false;
  bool finished_ = false;
  bool abandoned_ = false;
};

struct BundleScan;  // bundle_scan.h

// One packet, or one bundle of packets, of a file set on its way through the scan.
struct PacketJob {
  PacketJob(std::string path, const Log& log) : Path(std::move(path)), Report(log) {}

  std::string Path;
  LockedPacket Packet;  // held from the judging to the verdict
  LockedPacket::Result Locked = LockedPacket::kFailed;
  PacketScanResult Result;
  BufferedReport Report;
  std::shared_ptr<BundleScan> Bundle;  // a bundle's: what its judging found
  bool Skipped = false;                // not judged: the run had to stop first
};

// Locks the packet of the job and, when that worked, scans it through a stream with a buffer
// of buffer_size bytes, with its lines going to report (and its findings into its result
// with keep_findings).
void JudgePacket(const Configuration& config, ScanReport& report, PacketJob& job,
                 size_t buffer_size, bool keep_findings);

// How a job's file is judged: locked and read through a stream with a buffer of buffer_size
// bytes, its lines going to report (JudgePacket, or JudgeBundle of bundle_scan.h).
using Judge = std::function<void(ScanReport& report, PacketJob& job, size_t buffer_size)>;

// Judges the files at paths on `workers` threads (one file at a time each) and gives each
// job, with its lines written to log, to finish on the calling thread, in the order of paths.
// Stops taking files when the program must stop (platform::StopRequested); the files judged
// ahead of the last one finished are then dropped unchanged.
void ScanInParallel(const std::vector<std::string>& paths, int workers, Log& log,
                    const Judge& judge, const std::function<void(PacketJob& job)>& finish);

// The number of threads that judge when none is asked for: one per core, at most kMaxJobs.
constexpr int kMaxJobs = 16;
int DefaultJobs();

}  // namespace pak
