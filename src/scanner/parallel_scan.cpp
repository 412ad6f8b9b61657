#include "scanner/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "bundle/bundle.h"
#include "packet/packet_file.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/open_files.h"
#include "platform/signals.h"

namespace pak {
namespace {

// The stream buffer of a thread that judges: smaller than the calling thread's, since there
// are many of them.
constexpr size_t kWorkerBuffer = 16 * 1024;
// How many packets may be judged ahead of the one being written: enough for the other
// threads to go on while one judges a packet of several megabytes. Each holds its file open.
constexpr size_t kMostAhead = 256;
// How long the calling thread judges alone before it starts workers.
constexpr std::chrono::microseconds kAloneFor{2000};
// A file at least this large takes longer to judge than kAloneFor: the calling thread leaves
// it to the workers rather than keep them waiting while it judges it alone.
constexpr uint64_t kAloneBytes = 1 << 20;
// How long the calling thread waits for a job before it starts another worker.
constexpr std::chrono::microseconds kPatience{200};
// Where the lines of a job go once it holds more than kHeldBytes of them.
constexpr const char* kScratchDirectory = "/tmp";

// The files a job may hold open: its packet, and the scratch file of its lines.
constexpr size_t kFilesOfAJob = 2;
// The files the program may have open besides those of the jobs.
constexpr size_t kOtherFiles = 64;

// The packets judged ahead, within what the process may open.
size_t PacketsAhead() {
  const size_t allowed = platform::OpenFilesAllowed();
  if (allowed == 0) return kMostAhead;
  return std::min(kMostAhead,
                  allowed > kOtherFiles + 32 ? (allowed - kOtherFiles) / kFilesOfAJob : 16);
}

// A record of a line: the priority byte, the length in two bytes, the text.
constexpr size_t kLineHead = 3;
// A record of a listing: the byte 0, the entry in four bytes, the offset in eight.
constexpr size_t kListingSize = 1 + 4 + 8;

}  // namespace

void BufferedReport::WriteLog(uint8_t priority, std::string_view text) {
  if (!Wants(priority) || priority == 0) return;
  // The log keeps no more of a line than a text holds.
  text = text.substr(0, Text::kMaxLength);
  char record[kLineHead + Text::kMaxLength] = {static_cast<char>(priority),
                                               static_cast<char>(text.size() & 0xFF),
                                               static_cast<char>(text.size() >> 8)};
  std::memcpy(record + kLineHead, text.data(), text.size());
  Keep(record, kLineHead + text.size());
}

void BufferedReport::ListBadMessage(PacketMessage&, uint64_t offset) {
  char record[kListingSize] = {0};
  std::memcpy(record + 1, &entry_, 4);
  std::memcpy(record + 5, &offset, 8);
  Keep(record, kListingSize);
}

// A record is kept whole, so that the scratch file holds whole records only.
void BufferedReport::Keep(const void* bytes, size_t n) {
  if (held_.size() + n > kHeldBytes && !no_spill_) no_spill_ = !Spill();
  held_.append(static_cast<const char*>(bytes), n);
}

bool BufferedReport::Spill() {
  if (held_.empty()) return true;
  if (!spill_.IsOpen() &&
      !platform::File::Open(kScratchDirectory, platform::OpenMode::kScratch, &spill_).Ok()) {
    return false;
  }
  if (!spill_.WriteAllAt(held_.data(), held_.size(), spilled_).Ok()) return false;
  spilled_ += held_.size();
  held_.clear();
  return true;
}

size_t BufferedReport::ForRecords(std::string_view bytes,
                                  const std::function<void(std::string_view record)>& each) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t n = kListingSize;
    if (bytes[at] != 0) {
      if (bytes.size() - at < kLineHead) break;
      n = kLineHead + (static_cast<uint8_t>(bytes[at + 1]) |
                       static_cast<size_t>(static_cast<uint8_t>(bytes[at + 2])) << 8);
    }
    if (bytes.size() - at < n) break;
    each(bytes.substr(at, n));
    at += n;
  }
  return at;
}

void BufferedReport::TakeRecords(const std::function<void(std::string_view record)>& each,
                                 ScanReport& errors) {
  if (spilled_ > 0) {
    // Read back a piece at a time; a record cut by the end of a piece begins the next.
    std::string piece;
    uint64_t read = 0;
    while (read < spilled_) {
      const size_t kept = piece.size();
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kHeldBytes, spilled_ - read));
      piece.resize(kept + want);
      size_t got = 0;
      platform::Status status = spill_.ReadAt(piece.data() + kept, want, read, &got);
      if (!status.Ok() || got == 0) {
        if (status.Ok()) status = platform::Status::Error(EIO);
        errors.WriteLog(1, "Unable to read back " + std::to_string(spilled_ - read) +
                               " bytes of this packet's lines" + status.Because());
        break;
      }
      piece.resize(kept + got);
      read += got;
      piece.erase(0, ForRecords(piece, each));
    }
    spill_.Close().Ignore();
    spilled_ = 0;
  }
  ForRecords(held_, each);
  held_.clear();
}

void BufferedReport::WriteTo(Log& log,
                             const std::function<void(uint32_t entry, uint64_t offset)>& list) {
  TakeRecords(
      [&](std::string_view record) {
        const auto priority = static_cast<uint8_t>(record[0]);
        if (priority != 0) {
          log.WriteLog(priority, record.substr(kLineHead));
          return;
        }
        uint32_t entry;
        uint64_t offset;
        std::memcpy(&entry, record.data() + 1, 4);
        std::memcpy(&offset, record.data() + 5, 8);
        list(entry, offset);
      },
      log);
}

void BufferedReport::Append(BufferedReport& from) {
  from.TakeRecords([this](std::string_view record) { Keep(record.data(), record.size()); }, *this);
}

void HelpBoard::Starting() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++busy_;
}

void HelpBoard::Offer(std::shared_ptr<SharedWork> work) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    offered_.push_back(std::move(work));
    ++pokes_;
  }
  changed_.notify_all();
}

void HelpBoard::Withdraw(const SharedWork* work) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(offered_, [work](const std::shared_ptr<SharedWork>& w) { return w.get() == work; });
}

void HelpBoard::Poke() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++pokes_;
  }
  changed_.notify_one();
}

void HelpBoard::HelpUntilDone() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (--busy_ == 0) changed_.notify_all();
  // Work is offered by jobs being judged only: once no worker may take a job, none is left.
  while (busy_ > 0) {
    const uint64_t seen = pokes_;
    std::vector<std::shared_ptr<SharedWork>> offered = offered_;
    lock.unlock();
    for (const std::shared_ptr<SharedWork>& work : offered) work->Help();
    offered.clear();
    lock.lock();
    changed_.wait(lock, [&] { return pokes_ != seen || busy_ == 0; });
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

// The jobs between the workers and the calling thread, in a ring of `ahead` slots: the job
// of path i lives in slot i % ahead from the moment a worker takes it to the moment the
// calling thread is done with it. Workers take paths by an atomic counter, and take path i
// only once the job of path i - ahead is done; the calling thread waits for each job in turn
// to be judged. Nothing is locked on the way of a job: a slot changes hands through its
// atomic word (only while workers are being started does the calling thread wait on a
// mutex, WaitFor).
//
// Waking a thread costs more than judging a small packet, so a worker that is a whole ring
// ahead sleeps until a quarter of the ring is free again (or until the calling thread has
// nothing left to write), rather than being woken for every packet written.
class JobRing {
 public:
  JobRing(const std::vector<std::string>& paths, size_t ahead, const Log& log)
      : paths_(paths), slots_(ahead), log_(log), wake_every_(std::max<size_t>(ahead / 4, 1)) {}

  // A worker's next job, and the index of its path; null when there is none to take. A
  // large file within the ring comes first (with early), then the paths in their order.
  PacketJob* Take(uint32_t* index, bool early = true) {
    uint32_t i = 0;
    if (!early || !TakeLarge(&i)) {
      do {
        i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= paths_.size()) return nullptr;
      } while (taken_[i].exchange(1, std::memory_order_relaxed) != 0);
      for (uint32_t done = done_.load(std::memory_order_acquire); i >= done + slots_.size();
           done = done_.load(std::memory_order_acquire)) {
        if (stopped_.load(std::memory_order_acquire)) return nullptr;
        done_.wait(done, std::memory_order_acquire);
      }
    }
    if (stopped_.load(std::memory_order_acquire)) return nullptr;
    Slot& slot = slots_[i % slots_.size()];
    slot.Job.emplace(paths_[i], log_);
    *index = i;
    return &*slot.Job;
  }

  // Path i names a file of kAloneBytes or more, which is taken before the paths ahead of it
  // in the ring: judged in its turn, it would end the run after the others. Told in the order
  // of the paths, by one thread.
  void NoteLarge(uint32_t i) {
    const uint32_t n = large_count_.load(std::memory_order_relaxed);
    large_[n] = i;
    large_count_.store(n + 1, std::memory_order_release);
  }

  // The worker has judged the job of path i.
  void Judged(uint32_t i) {
    Slot& slot = slots_[i % slots_.size()];
    slot.Judged.store(1, std::memory_order_seq_cst);
    slot.Judged.notify_one();
    if (patient_.load(std::memory_order_seq_cst)) {
      const std::lock_guard<std::mutex> lock(patience_mutex_);
      patience_.notify_all();
    }
  }

  // Waits at most patience for the job of path i to be judged, and wakes as soon as it is;
  // whether it is. Only while workers are being started does the calling thread wait so,
  // and only then do the workers take the mutex.
  bool WaitFor(uint32_t i, std::chrono::microseconds patience) {
    std::unique_lock<std::mutex> lock(patience_mutex_);
    patient_.store(true, std::memory_order_seq_cst);
    const Slot& slot = slots_[i % slots_.size()];
    const bool judged = patience_.wait_for(
        lock, patience, [&slot] { return slot.Judged.load(std::memory_order_seq_cst) != 0; });
    patient_.store(false, std::memory_order_relaxed);
    return judged;
  }

  // Whether the job of path i has been judged.
  bool Ready(uint32_t i) const {
    return slots_[i % slots_.size()].Judged.load(std::memory_order_acquire) != 0;
  }
  // Whether some path has not been taken by a worker yet.
  bool Untaken() const { return next_.load(std::memory_order_relaxed) < paths_.size(); }

  // The calling thread's job of path i, once it has been judged.
  PacketJob& Wait(uint32_t i) {
    Slot& slot = slots_[i % slots_.size()];
    if (slot.Judged.load(std::memory_order_acquire) == 0) {
      // The workers that wait for room get it before the calling thread waits for them.
      done_.notify_all();
      slot.Judged.wait(0, std::memory_order_acquire);
    }
    return *slot.Job;
  }

  // The calling thread is done with the job of path i: its file is let go, and its lock with
  // it, and its slot is free for path i + ahead. The rest of the job is freed by the worker
  // that takes that path, off the calling thread.
  void Done(uint32_t i) {
    Slot& slot = slots_[i % slots_.size()];
    slot.Job->Packet.Release();
    slot.Judged.store(0, std::memory_order_relaxed);
    done_.store(i + 1, std::memory_order_release);
    if ((i + 1) % wake_every_ == 0) done_.notify_all();
  }

  // No job is taken any more; a worker waiting for room goes.
  void Stop() {
    stopped_.store(true, std::memory_order_release);
    done_.fetch_add(1, std::memory_order_acq_rel);
    done_.notify_all();
  }

 private:
  // Words of four bytes: the host waits on such a word itself.
  struct Slot {
    std::optional<PacketJob> Job;
    std::atomic<uint32_t> Judged{0};  // 1 once Job is judged
  };

  // The next large file, when the ring has room for it.
  bool TakeLarge(uint32_t* index) {
    const uint32_t done = done_.load(std::memory_order_acquire);
    for (uint32_t k = large_next_.load(std::memory_order_relaxed);
         k < large_count_.load(std::memory_order_acquire);) {
      const uint32_t i = large_[k];
      if (i >= done + slots_.size()) return false;
      if (!large_next_.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) continue;
      if (taken_[i].exchange(1, std::memory_order_relaxed) == 0) {
        *index = i;
        return true;
      }
      k = large_next_.load(std::memory_order_relaxed);
    }
    return false;
  }

  const std::vector<std::string>& paths_;
  std::vector<Slot> slots_;
  const Log& log_;
  const size_t wake_every_;
  // 1 once a worker took the path, in its order or early.
  std::unique_ptr<std::atomic<uint8_t>[]> taken_ =
      std::make_unique<std::atomic<uint8_t>[]>(paths_.size());
  std::vector<uint32_t> large_ = std::vector<uint32_t>(paths_.size());  // the large files
  std::atomic<uint32_t> large_count_{0};                                // told so far
  std::atomic<uint32_t> large_next_{0};  // the next of them to take early
  std::atomic<uint32_t> next_{0};        // the next path to take
  std::atomic<uint32_t> done_{0};        // the jobs the calling thread is done with
  std::atomic<bool> stopped_{false};
  // The calling thread's wait of WaitFor: a worker that judged a job wakes it.
  std::atomic<bool> patient_{false};
  std::mutex patience_mutex_;
  std::condition_variable patience_;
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

// Which paths name a file that an earlier path of the list names too (a link to another
// packet of the set, or a second name of its file). Such a path is judged only once every
// earlier one is finished, on the calling thread, as one thread would judge it: the run never
// waits for a lock it holds itself. The calling thread, while it judges alone, finishes each
// packet before the next and needs none of this; so the first worker looks at every path in
// turn before it judges, and the workers wait only for the paths they take.
class SecondNames {
 public:
  explicit SecondNames(const std::vector<std::string>& paths)
      : paths_(paths), again_(paths.size()) {}

  // Looks at every path, in the order of the list, and tells the ring which are large; on
  // one thread.
  void Find(JobRing& ring) {
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (size_t i = 0; i < paths_.size(); ++i) {
      platform::FileIdentity identity;
      if (!platform::Identify(paths_[i], &identity).Ok()) {
        // Judged in its turn, where its failure is told.
      } else if (!seen.emplace(identity.Device, identity.Inode).second) {
        again_[i] = 1;
      } else if (identity.Size >= kAloneBytes) {
        ring.NoteLarge(static_cast<uint32_t>(i));
      }
      if ((i + 1) % kTellEvery == 0 || i + 1 == paths_.size()) {
        known_.store(static_cast<uint32_t>(i + 1), std::memory_order_release);
        known_.notify_all();
      }
    }
  }

  // Whether path i names a file an earlier path names; waits until Find has looked at it.
  bool Again(uint32_t i) const {
    for (uint32_t known = known_.load(std::memory_order_acquire); known <= i;
         known = known_.load(std::memory_order_acquire)) {
      known_.wait(known, std::memory_order_acquire);
    }
    return again_[i] != 0;
  }

 private:
  // How many paths Find looks at before it tells the workers.
  static constexpr size_t kTellEvery = 16;

  const std::vector<std::string>& paths_;
  std::vector<uint8_t> again_;
  std::atomic<uint32_t> known_{0};  // the paths looked at, from the first on
};

}  // namespace

void WriteJobLines(PacketJob& job, Log& log) {
  Lister lister(job, log);
  job.Report.WriteTo(log, [&lister](uint32_t entry, uint64_t offset) { lister(entry, offset); });
}

void ScanInParallel(const std::vector<std::string>& paths, int workers, Log& log,
                    const Judge& judge, const std::function<void(PacketJob& job)>& finish,
                    bool shared) {
  if (paths.empty()) return;
  const size_t threads = std::min<size_t>(std::max(workers, 1), shared ? kMaxJobs : paths.size());
  platform::LimitMemoryOfThreads();
  SecondNames second_names(paths);
  // The jobs a worker left to the calling thread, as their paths are reached again.
  std::vector<uint8_t> put_off(paths.size());
  const size_t ahead = std::min(std::max(PacketsAhead(), threads * 2), paths.size());
  JobRing ring(paths, ahead, log);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  // A run whose judging takes less than kAloneFor stays on the calling thread: threads
  // would cost more than they give. As soon as its pace tells that the rest of the run takes
  // longer (and at the latest after kAloneFor), as many workers start as the rest would keep
  // busy for kAloneFor each at that pace (every one, before a file of kAloneBytes or more,
  // which the calling thread never judges alone), and one more whenever the calling thread has
  // waited kPatience for the next job, so that a run over small packets, whose writing the
  // calling thread can barely keep up with, does not pay for threads that would only wait,
  // while long jobs soon have every thread.
  HelpBoard helpers;
  auto add_worker = [&] {
    const bool first = pool.empty();
    if (first) platform::ReserveOpenFiles(ahead * kFilesOfAJob + kOtherFiles);
    helpers.Starting();
    pool.emplace_back([&, first] {
      if (first) second_names.Find(ring);
      uint32_t i = 0;
      while (PacketJob* job = ring.Take(&i)) {
        if (second_names.Again(i)) {
          put_off[i] = 1;
        } else {
          job->Helpers = &helpers;
          judge(job->Report, *job, kWorkerBuffer);
        }
        ring.Judged(i);
      }
      helpers.HelpUntilDone();
    });
  };
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < paths.size(); ++i) {
    if (pool.empty()) {
      // The pace of the calling thread alone tells what the rest of the run would take.
      const auto alone = std::chrono::steady_clock::now() - start;
      const auto rest = alone * (paths.size() - i) / std::max<uint32_t>(i, 1);
      platform::FileIdentity next;
      const bool large = platform::Identify(paths[i], &next).Ok() && next.Size >= kAloneBytes;
      uint32_t taken = 0;
      if (ring.Untaken() &&
          (large || alone >= kAloneFor || (alone >= kAloneFor / 8 && rest >= kAloneFor))) {
        const size_t wanted = large ? threads : std::clamp<size_t>(rest / kAloneFor, 1, threads);
        while (pool.size() < wanted) add_worker();
      } else if (PacketJob* job = ring.Take(&taken, false)) {
        // No worker yet: the next path to take is this one, and its lines go to the log as
        // they come, as they would on one thread.
        judge(log, *job, kStreamBufferSize);
        ring.Judged(taken);
      }
    }
    while (pool.size() < threads && !ring.Ready(i) && ring.Untaken()) {
      add_worker();
      ring.WaitFor(i, kPatience);
    }
    PacketJob& job = ring.Wait(i);
    if (put_off[i] != 0) judge(log, job, kStreamBufferSize);
    WriteJobLines(job, log);
    finish(job);
    ring.Done(i);
    if (platform::StopRequested()) {
      ring.Stop();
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
