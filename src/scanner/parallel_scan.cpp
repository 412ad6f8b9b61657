#include "scanner/parallel_scan.h"

#include <sys/resource.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <thread>

#include "packet/bundle.h"
#include "packet/packet_file.h"
#include "platform/memory.h"
#include "platform/signals.h"

namespace pak {
namespace {

// The stream buffer of a thread that judges: smaller than the calling thread's, since there
// are many of them.
constexpr size_t kWorkerBuffer = 16 * 1024;
// The lines of a packet judged ahead that are kept before its worker waits its turn.
constexpr size_t kBufferedBytes = 8 * 1024;
// How many packets may be judged ahead of the one being written: enough for the other
// threads to go on while one judges a packet of several megabytes. Each holds its file open.
constexpr size_t kMostAhead = 256;

// The packets judged ahead, within what the process may open besides.
size_t PacketsAhead() {
  rlimit files{};
  size_t allowed = kMostAhead;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    allowed = files.rlim_cur > 96 ? static_cast<size_t>(files.rlim_cur - 64) / 2 : 16;
  }
  return std::min(kMostAhead, allowed);
}

}  // namespace

void BufferedReport::WriteLog(uint8_t priority, std::string_view text) {
  if (!Wants(priority)) return;
  Add(Line{priority, 0, 0, std::string(text)});
}

void BufferedReport::ListBadMessage(PacketMessage&, uint64_t offset) {
  Add(Line{0, entry_, offset, {}});
}

void BufferedReport::Add(Line line) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return draining_ || abandoned_ || bytes_ < kBufferedBytes; });
  if (abandoned_) return;
  bytes_ += line.Text.size() + sizeof line;
  lines_.push_back(std::move(line));
  changed_.notify_all();
}

void BufferedReport::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void BufferedReport::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

void BufferedReport::Drain(Log& log,
                           const std::function<void(uint32_t entry, uint64_t offset)>& list) {
  std::vector<Line> ready;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      draining_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return finished_ || !lines_.empty(); });
      if (lines_.empty() && finished_) return;
      ready.swap(lines_);
      bytes_ = 0;
    }
    for (const Line& line : ready) {
      if (line.Priority == 0) {
        list(line.Entry, line.Offset);
      } else {
        log.WriteLog(line.Priority, line.Text);
      }
    }
    ready.clear();
  }
}

void JudgePacket(const Configuration& config, ScanReport& report, PacketJob& job,
                 size_t buffer_size, bool keep_findings) {
  job.Locked = job.Packet.Open(job.Path);
  if (job.Locked != LockedPacket::kLocked) return;
  std::unique_ptr<BufferedStream> stream = job.Packet.Reader(buffer_size);
  job.Result = CheckPacket(config, report, *stream, job.Path, keep_findings);
}

namespace {

// The jobs between the workers and the calling thread: workers take the next path while
// fewer than `ahead` jobs wait to be finished.
class JobQueue {
 public:
  JobQueue(const std::vector<std::string>& paths, size_t ahead, const Log& log)
      : paths_(paths), ahead_(ahead), log_(log) {}

  // A worker's next job, or null when there is none to take.
  PacketJob* Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [this] { return stopped_ || next_ == paths_.size() || jobs_.size() < ahead_; });
    if (stopped_ || next_ == paths_.size()) return nullptr;
    jobs_.push_back(std::make_unique<PacketJob>(paths_[next_++], log_));
    changed_.notify_all();
    return jobs_.back().get();
  }

  // The calling thread's next job in the order of the paths, or null after the last.
  PacketJob* Front() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !jobs_.empty() || next_ == paths_.size(); });
    return jobs_.empty() ? nullptr : jobs_.front().get();
  }

  // The calling thread is done with the front job.
  void PopFront() {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.pop_front();
    changed_.notify_all();
  }

  // No job is taken any more, and the jobs taken but not finished are given up.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    for (const auto& job : jobs_) job->Report.Abandon();
    changed_.notify_all();
  }

 private:
  const std::vector<std::string>& paths_;
  const size_t ahead_;
  const Log& log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<PacketJob>> jobs_;
  size_t next_ = 0;
  bool stopped_ = false;
};

// Lists a bad message of a job again from its packet, or from the packet in its bundle, at
// the offset its scan gave. The messages of one packet come in the order of their offsets.
class Lister {
 public:
  Lister(PacketJob& job, Log& log) : job_(job), log_(log) {}

  void operator()(uint32_t entry, uint64_t offset) {
    if (job_.Bundle && (!bundle_ || entry != entry_ || offset < stream_->Position())) {
      // The entry's data is read from its start: the bundle is read again up to it.
      packet_.reset();
      stream_.reset();
      bundle_ = std::make_unique<BundleReader>();
      BundleEntry found;
      if (!bundle_->Open(job_.Packet.HostFile(), kWorkerBuffer) ||
          !bundle_->SkipTo(entry, &found)) {
        bundle_.reset();
        return;
      }
      entry_ = entry;
      stream_ = bundle_->EntryStream(job_.Path, kWorkerBuffer);
      packet_ = std::make_unique<PacketFile>(*stream_, BundleTexts(job_.Path));
      if (!packet_->Open()) return;
    }
    if (!stream_) {
      stream_ = job_.Packet.Reader(kWorkerBuffer);
      packet_ = std::make_unique<PacketFile>(*stream_);
      if (!packet_->Open()) return;
    }
    stream_->Seek(offset);
    if (std::unique_ptr<PacketMessage> message = packet_->NextMessage()) {
      log_.ListBadMessage(*message, offset);
    }
  }

 private:
  PacketJob& job_;
  Log& log_;
  std::unique_ptr<BundleReader> bundle_;
  uint32_t entry_ = 0;
  std::unique_ptr<BufferedStream> stream_;
  std::unique_ptr<PacketFile> packet_;
};

}  // namespace

void ScanInParallel(const std::vector<std::string>& paths, int workers, Log& log,
                    const Judge& judge, const std::function<void(PacketJob& job)>& finish) {
  const size_t threads = std::min<size_t>(std::max(workers, 1), paths.size());
  platform::LimitMemoryOfThreads();
  JobQueue queue(paths, std::max(PacketsAhead(), threads * 2), log);
  std::vector<std::thread> pool;
  for (size_t i = 0; i < threads; ++i) {
    pool.emplace_back([&queue, &judge] {
      while (PacketJob* job = queue.Take()) {
        judge(job->Report, *job, kWorkerBuffer);
        job->Report.Finish();
      }
    });
  }
  while (PacketJob* job = queue.Front()) {
    Lister lister(*job, log);
    job->Report.Drain(log, [&lister](uint32_t entry, uint64_t offset) { lister(entry, offset); });
    finish(*job);
    queue.PopFront();
    if (platform::StopRequested()) {
      queue.Stop();
      break;
    }
  }
  for (std::thread& thread : pool) thread.join();
}

int DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(kMaxJobs)));
}

}  // namespace pak
