// run_bench: times the three tools against grep, ripgrep, cat and cp on the benchmark corpus;
// what "make bench" runs.
//
//   run_bench BUILD_DIRECTORY CORPUS_DIRECTORY SIZE REPETITIONS [CASE...]
//
// Has BUILD_DIRECTORY/bench/make_corpus make the corpus (it keeps one of the same size),
// then runs the cases (all of them, or those named; see kCases). A case measures our tool and
// its references in turn, A B A B ..., after one warm-up run of each: the page cache is
// warm, and a load that comes and goes weighs on both alike. Each figure is the median wall
// time from fork to wait4, the CPU time (user and system) of that run, and the peak resident
// memory of the process as wait4 reports it. Every command writes its standard output into a
// pipe that the runner reads, so that no peer takes a short cut for /dev/null (GNU grep -c
// stops at a file's first match there).
//
// Beside each figure stands its floor, measured here in the same turns: reading the same
// files with read() and one memchr pass over their bytes (on one thread, or on as many as
// paksift judges with), and for bundles inflating their entries with zlib and with
// libdeflate, CRC included.
//
// The warm-up runs of paksift keep their log in CORPUS_DIRECTORY/logs. The packets are also
// written into ZIP bundles in CORPUS_DIRECTORY/bundles, made anew each time. A paksift that
// is not built yet is reported and its lines left out; so is a peer that is not installed.

#include <fcntl.h>
#include <libdeflate.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "support/bundle_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// ---------------------------------------------------------------------------------------
// Running and timing commands.

// A path of "-" leaves the handle as the runner has it.
struct Command {
  std::vector<std::string> Argv;
  std::string Stdout;  // a file; empty: a pipe that the runner reads and drops
  std::string Stderr = "/dev/null";
  std::string Directory;  // where it runs; empty: where the runner does
  bool CLocale = false;   // run with LC_ALL=C
};

Command CommandOf(std::vector<std::string> argv) {
  Command c;
  c.Argv = std::move(argv);
  return c;
}

struct Run {
  double Seconds = 0;
  double CpuSeconds = 0;  // user and system
  long PeakKiB = 0;
  int Exit = 0;  // the exit status, or 128 + the signal that ended the process
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Points a standard handle of the child at a file; false when it cannot be opened.
bool Redirect(int handle, const std::string& path, int flags) {
  if (path == "-") return true;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  if (fd != handle) {
    dup2(fd, handle);
    close(fd);
  }
  return true;
}

// Runs the command in a child of this process.
Run RunHere(const Command& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command.Argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Run run;
  int out[2] = {-1, -1};
  if (command.Stdout.empty() && pipe2(out, O_CLOEXEC) != 0) {
    run.Exit = 126;
    return run;
  }
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (out[1] >= 0) dup2(out[1], 1);
    if (!Redirect(0, "/dev/null", O_RDONLY) ||
        (out[1] < 0 && !Redirect(1, command.Stdout, O_WRONLY | O_CREAT | O_TRUNC)) ||
        !Redirect(2, command.Stderr, O_WRONLY | O_CREAT | O_TRUNC)) {
      _exit(126);
    }
    if (!command.Directory.empty() && chdir(command.Directory.c_str()) != 0) _exit(126);
    if (command.CLocale) setenv("LC_ALL", "C", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (out[1] >= 0) close(out[1]);
  if (pid < 0) {
    if (out[0] >= 0) close(out[0]);
    run.Exit = 126;
    return run;
  }
  if (out[0] >= 0) {
    static char sink[1 << 16];
    for (;;) {
      ssize_t n = read(out[0], sink, sizeof sink);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    close(out[0]);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.Seconds = Now() - start;
  run.CpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.PeakKiB = usage.ru_maxrss;
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The commands are started by a small process of their own, forked before the runner
// holds any memory worth speaking of: a child's peak RSS as wait4 reports it starts from
// what its parent held when it forked, and the runner holds bundles and buffers.
class Spawner {
 public:
  // Forks the spawner; false when it cannot be had (commands then start from here).
  bool Start() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(ends[0]);
      Serve(ends[1]);
      _exit(0);
    }
    close(ends[1]);
    fd_ = ends[0];
    return true;
  }

  bool Started() const { return fd_ >= 0; }

  Run Ask(const Command& command) {
    std::string request;
    auto put = [&request](const std::string& text) {
      const auto n = static_cast<uint32_t>(text.size());
      request.append(reinterpret_cast<const char*>(&n), sizeof n);
      request += text;
    };
    put(command.Stdout);
    put(command.Stderr);
    put(command.Directory);
    put(command.CLocale ? "C" : "");
    for (const std::string& arg : command.Argv) put(arg);
    const auto total = static_cast<uint32_t>(request.size());
    Run run;
    run.Exit = 126;
    if (!WriteAll(fd_, &total, sizeof total) || !WriteAll(fd_, request.data(), request.size()) ||
        !ReadAll(fd_, &run, sizeof run)) {
      run.Exit = 126;
    }
    return run;
  }

 private:
  static bool WriteAll(int fd, const void* data, size_t n) {
    const char* at = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = write(fd, at, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      at += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  static bool ReadAll(int fd, void* data, size_t n) {
    char* at = static_cast<char*>(data);
    while (n > 0) {
      ssize_t r = read(fd, at, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      at += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  static void Serve(int fd) {
    for (;;) {
      uint32_t total = 0;
      if (!ReadAll(fd, &total, sizeof total)) return;
      std::string request(total, '\0');
      if (!ReadAll(fd, request.data(), total)) return;
      std::vector<std::string> fields;
      for (size_t at = 0; at + 4 <= request.size();) {
        uint32_t n;
        std::memcpy(&n, request.data() + at, 4);
        fields.push_back(request.substr(at + 4, n));
        at += 4 + n;
      }
      Command command;
      command.Stdout = fields.at(0);
      command.Stderr = fields.at(1);
      command.Directory = fields.at(2);
      command.CLocale = !fields.at(3).empty();
      command.Argv.assign(fields.begin() + 4, fields.end());
      const Run run = RunHere(command);
      if (!WriteAll(fd, &run, sizeof run)) return;
    }
  }

  int fd_ = -1;
};

Spawner spawner;

Run RunOnce(const Command& command) {
  return spawner.Started() ? spawner.Ask(command) : RunHere(command);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last lines of a file, to show why a command failed.
std::string Tail(const std::string& path, size_t lines) {
  if (path.empty() || path == "-" || path == "/dev/null") return "";
  std::string text = ReadWhole(path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t at = text.size();
  for (size_t n = 0; n < lines && at != std::string::npos && at > 0; ++n) {
    at = text.rfind('\n', at - 1);
  }
  return at == std::string::npos ? text : text.substr(at + 1);
}

bool ExitZero(int code) {
  return code == 0;
}
bool GrepExit(int code) {
  return code == 0 || code == 1;
}  // 1: no line matched
bool SiftExit(int code) {
  return code >= 0 && code <= 5;
}  // 99: configuration refused

// One thing measured: commands run one after another and timed together (cp, then sync),
// or work done in this process (a floor). Prepare runs untimed before each run.
struct Subject {
  std::string Name;
  std::vector<Command> Steps;
  std::function<bool(int)> ExitOk = ExitZero;
  std::function<void()> Prepare;
  std::function<void()> InProcess;  // instead of Steps
  std::string WarmLog;              // the warm-up run's standard output goes here
};

struct Series {
  bool Ok = false;
  std::string Problem;  // why there are no figures
  double Median = 0;
  double MedianCpu = 0;
  long PeakKiB = 0;
};

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a subject once: every step, until one fails.
Run RunSubject(const Subject& s, bool warm_up, std::string* problem) {
  if (s.Prepare) s.Prepare();
  Run total;
  if (s.InProcess) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double start = Now();
    s.InProcess();
    total.Seconds = Now() - start;
    getrusage(RUSAGE_SELF, &after);
    total.CpuSeconds = Seconds(after.ru_utime) - Seconds(before.ru_utime) +
                       Seconds(after.ru_stime) - Seconds(before.ru_stime);
    return total;
  }
  for (const Command& step : s.Steps) {
    Command c = step;
    if (warm_up && !s.WarmLog.empty()) c.Stdout = s.WarmLog;
    const Run run = RunOnce(c);
    total.Seconds += run.Seconds;
    total.CpuSeconds += run.CpuSeconds;
    total.PeakKiB = std::max(total.PeakKiB, run.PeakKiB);
    total.Exit = run.Exit;
    if (!s.ExitOk(run.Exit)) {
      *problem = c.Argv[0] + " ended with exit code " + std::to_string(run.Exit);
      if (run.Exit == 127) *problem += " (could not be started)";
      // A log tells why first; otherwise what standard error says.
      std::string tail = Tail(c.Stdout, 3);
      if (tail.empty()) tail = Tail(c.Stderr, 4);
      if (!tail.empty()) *problem += ":\n" + tail;
      return total;
    }
  }
  return total;
}

// Runs every subject once to warm up, then repetitions rounds in which each runs once, in
// turn. A subject that fails once has no figures.
std::vector<Series> MeasureInTurn(const std::vector<Subject>& subjects, int repetitions) {
  // Runs of a few milliseconds vary by as much as they take: a line whose round takes less
  // than kRoundsFor / repetitions is taken more often, up to kMostRounds times.
  constexpr double kRoundsFor = 0.5;
  constexpr int kMostRounds = 101;
  std::vector<Series> series(subjects.size());
  std::vector<std::vector<double>> times(subjects.size()), cpu(subjects.size());
  std::vector<bool> failed(subjects.size(), false);
  int rounds = repetitions;
  for (int round = 0; round <= rounds; ++round) {
    double round_seconds = 0;
    // Each round begins with another subject, so that none always follows the same one
    // (whose traces in the caches and the scheduler would weigh on it alone).
    for (size_t turn = 0; turn < subjects.size(); ++turn) {
      const size_t i = (turn + static_cast<size_t>(round)) % subjects.size();
      if (failed[i]) continue;
      std::string problem;
      const Run run = RunSubject(subjects[i], round == 0, &problem);
      if (!problem.empty()) {
        failed[i] = true;
        series[i].Problem = problem;
        continue;
      }
      round_seconds += run.Seconds;
      if (round == 0) continue;
      times[i].push_back(run.Seconds);
      cpu[i].push_back(run.CpuSeconds);
      series[i].PeakKiB = std::max(series[i].PeakKiB, run.PeakKiB);
    }
    if (round == 0 && round_seconds > 0 && round_seconds * repetitions < kRoundsFor) {
      rounds = std::min(kMostRounds, static_cast<int>(kRoundsFor / round_seconds) + 1);
    }
  }
  for (size_t i = 0; i < subjects.size(); ++i) {
    if (failed[i]) continue;
    series[i].Ok = true;
    series[i].Median = MedianOf(times[i]);
    series[i].MedianCpu = MedianOf(cpu[i]);
  }
  return series;
}

// ---------------------------------------------------------------------------------------
// The lines of figures.

// Our figure first, then each reference with the ratio of our time to its time (and of the
// CPU times), then the floors with the same ratios. A subject without figures is left out
// of the line, and its problem is told below it.
void PrintLine(const std::string& label, const std::vector<Subject>& subjects,
               const std::vector<Series>& series, size_t floors_from, uint64_t bytes) {
  std::string line;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%-40s", label.c_str());
  line = buffer;
  const Series& ours = series[0];
  if (ours.Ok) {
    char rate[32] = "";
    if (bytes > 0) {
      std::snprintf(rate, sizeof rate, "%6.0f MiB/s",
                    static_cast<double>(bytes) / kMiB / ours.Median);
    }
    std::snprintf(buffer, sizeof buffer, " %7.3f s %7.3f cpu %12s %5.1f MiB", ours.Median,
                  ours.MedianCpu, rate, static_cast<double>(ours.PeakKiB) / 1024.0);
  } else {
    std::snprintf(buffer, sizeof buffer, " %-47s", "(no figures)");
  }
  line += buffer;
  for (size_t i = 1; i < series.size(); ++i) {
    const Series& s = series[i];
    if (!s.Ok) continue;
    const bool floor = i >= floors_from;
    std::snprintf(buffer, sizeof buffer, " | %s%s %.3f s", floor ? "floor " : "",
                  subjects[i].Name.c_str(), s.Median);
    line += buffer;
    if (!floor && s.PeakKiB > 0) {
      std::snprintf(buffer, sizeof buffer, " %.1f MiB", static_cast<double>(s.PeakKiB) / 1024.0);
      line += buffer;
    }
    if (ours.Ok) {
      std::snprintf(buffer, sizeof buffer, " ratio %.2f cpu %.2f", ours.Median / s.Median,
                    s.MedianCpu > 0 ? ours.MedianCpu / s.MedianCpu : 0.0);
      line += buffer;
    }
  }
  std::printf("%s\n", line.c_str());
  for (size_t i = 0; i < series.size(); ++i) {
    if (series[i].Ok || series[i].Problem.empty()) continue;
    std::string text = series[i].Problem;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      text.replace(at, 1, "\n      ");
    }
    std::printf("    - %s: %s\n", subjects[i].Name.c_str(), text.c_str());
  }
  std::fflush(stdout);
}

void PrintHeading(const std::string& text) {
  std::printf("\n%s\n", text.c_str());
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------
// Files, and the floors over them.

struct Inbound {
  fs::path Directory;
  std::vector<std::string> Files;  // sorted by name, as the tools visit them
  std::vector<std::string> Names;  // the same without their directory
  uint64_t Bytes = 0;
  std::string Largest;
  uint64_t LargestBytes = 0;
};

Inbound ListFiles(const fs::path& dir, std::string_view extension) {
  Inbound inbound;
  inbound.Directory = dir;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      inbound.Files.push_back(entry.path().string());
    }
  }
  std::sort(inbound.Files.begin(), inbound.Files.end());
  for (const std::string& file : inbound.Files) {
    inbound.Names.push_back(fs::path(file).filename().string());
    uint64_t size = fs::file_size(file, error);
    inbound.Bytes += size;
    if (size > inbound.LargestBytes) {
      inbound.LargestBytes = size;
      inbound.Largest = file;
    }
  }
  return inbound;
}

// Calls work(i) for every i below n on `threads` threads, each taking the next i.
void OnThreads(size_t n, int threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < n; i = next++) work(i);
  };
  if (threads <= 1) {
    worker();
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& thread : pool) thread.join();
}

std::atomic<uint64_t> floor_sink{0};  // keeps the floors' work from being optimised away

// Reads each file with read() into a buffer of 128 KB and passes memchr over its bytes.
void ReadFloor(const std::vector<std::string>& files, int threads) {
  OnThreads(files.size(), threads, [&files](size_t i) {
    static thread_local std::vector<char> buffer(128 * 1024);
    int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    uint64_t found = 0;
    for (;;) {
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      const char* at = buffer.data();
      const char* end = at + n;
      while ((at = static_cast<const char*>(std::memchr(at, '\xff', end - at))) != nullptr) {
        ++found;
        ++at;
      }
    }
    close(fd);
    floor_sink += found;
  });
}

// The ZIP bundles that the runner writes, with where each entry's data lies.
struct ZipEntry {
  std::string Name;
  uint64_t DataOffset = 0;
  uint32_t CompressedSize = 0;
  uint32_t Size = 0;
  uint32_t Crc = 0;
};
struct Bundle {
  std::string Path;
  std::vector<ZipEntry> Entries;
};

// Writes the files into a ZIP bundle at path, deflated as ARCmail mailers pack them (by the
// ZIP writer of the tests), and notes where each entry's data lies. False when it cannot be
// written.
bool WriteBundle(const std::string& path, const std::vector<std::string>& files, Bundle* bundle) {
  std::vector<testing_support::ZipEntry> entries;
  for (const std::string& file : files) {
    testing_support::ZipEntry entry;
    entry.Name = fs::path(file).filename().string();
    entry.Bytes = ReadWhole(file);
    entries.push_back(std::move(entry));
  }
  const testing_support::RawZip layout = testing_support::ZipLayout(entries);
  bundle->Path = path;
  bundle->Entries.clear();
  uint64_t at = layout.Before.size();
  constexpr uint64_t kLocalHeader = 30;
  for (const testing_support::RawZipEntry& e : layout.Entries) {
    ZipEntry entry;
    entry.Name = e.LocalName.value_or(e.Name);
    entry.DataOffset = at + kLocalHeader + entry.Name.size() + e.LocalExtra.size();
    entry.CompressedSize = static_cast<uint32_t>(e.Data.size());
    entry.Size = e.Size;
    entry.Crc = e.Crc;
    at = entry.DataOffset + e.Data.size() + e.Descriptor.size();
    bundle->Entries.push_back(entry);
  }
  const std::string zip = layout.Bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
  out.close();
  return out.good();
}

// Writes the files, in their order, into `count` bundles of as many files each as can be,
// named 00000000.mo0 and on, in dir, which is made anew.
bool WriteBundles(const std::vector<std::string>& files, size_t count, const fs::path& dir,
                  std::vector<Bundle>* bundles) {
  std::error_code error;
  fs::remove_all(dir, error);
  fs::create_directories(dir, error);
  bundles->clear();
  count = std::min(count, files.size());
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08zx.mo0", i);
    const std::vector<std::string> some(
        files.begin() + static_cast<long>(i * files.size() / count),
        files.begin() + static_cast<long>((i + 1) * files.size() / count));
    bundles->emplace_back();
    if (!WriteBundle((dir / name).string(), some, &bundles->back())) return false;
  }
  return true;
}

enum class Inflater { kZlib, kLibdeflate };

// Reads each bundle whole with read() and inflates each of its entries, with its CRC.
void InflateFloor(const std::vector<Bundle>& bundles, int threads, Inflater how) {
  OnThreads(bundles.size(), threads, [&bundles, how](size_t i) {
    static thread_local std::vector<uint8_t> file, out;
    const Bundle& b = bundles[i];
    int fd = open(b.Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    fstat(fd, &st);
    file.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < file.size()) {
      ssize_t n = read(fd, file.data() + got, file.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    uint64_t crcs = 0;
    for (const ZipEntry& e : b.Entries) {
      if (e.DataOffset + e.CompressedSize > got) break;
      out.resize(std::max<size_t>(out.size(), e.Size));
      const uint8_t* in = file.data() + e.DataOffset;
      if (how == Inflater::kZlib) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = e.CompressedSize;
        z.next_out = out.data();
        z.avail_out = e.Size;
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        crcs += crc32(0, out.data(), e.Size);
      } else {
        static thread_local libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        size_t n = 0;
        libdeflate_deflate_decompress(d, in, e.CompressedSize, out.data(), e.Size, &n);
        crcs += libdeflate_crc32(0, out.data(), n);
      }
    }
    floor_sink += crcs;
  });
}

// ---------------------------------------------------------------------------------------
// What every case shares.

struct Bench {
  fs::path Build;
  fs::path Corpus;
  int Repetitions = 0;
  int Cores = 1;
  int Jobs = 1;  // the threads paksift judges on by default: one per core, at most 16
  fs::path Paksift, Pakview, Paktrim;
  bool HaveSift = false;
  bool HaveRipgrep = false;
  fs::path Logs;
  Inbound Main;  // the large inbound
  std::vector<Bundle> MainBundles;
  std::map<std::string, uint64_t> Manifest;
};

constexpr size_t kPacketsPerBundle = 8;

// paksift with options before the configuration, its log read through the pipe; the
// warm-up run keeps its log in logs/NAME.log.
Subject Sift(const Bench& b, const std::string& name, const std::string& config,
             const std::vector<std::string>& options) {
  Subject s;
  s.Name = name;
  Command c;
  c.Argv = {b.Paksift.string()};
  c.Argv.insert(c.Argv.end(), options.begin(), options.end());
  c.Argv.push_back(config);
  const std::string stem = fs::path(config).stem().string();
  c.Stderr = (b.Logs / (stem + ".err")).string();
  s.Steps = {c};
  s.ExitOk = SiftExit;
  s.WarmLog = (b.Logs / (stem + ".log")).string();
  return s;
}

// grep of the patterns file over the files, named in their directory, as a sysop's
// script would: -c counts the lines with a match, -F -i as paksift compares.
Subject Grep(const Bench& b, const fs::path& patterns, const Inbound& files) {
  Subject s;
  s.Name = "grep";
  Command c;
  c.Argv = {"grep", "-c", "-F", "-i", "-f", patterns.string()};
  // Names without their directory keep the command line short for a large inbound.
  c.Argv.insert(c.Argv.end(), files.Names.begin(), files.Names.end());
  c.Directory = files.Directory.string();
  c.CLocale = true;
  c.Stderr = (b.Logs / "grep.err").string();
  s.Steps = {c};
  s.ExitOk = GrepExit;
  return s;
}

// The patterns of a grep pattern file as ripgrep takes them: rg refuses bytes that are not
// UTF-8 in a pattern, so each pattern is written as a regular expression that matches its
// bytes (a byte of code page 437 as (?-u:\xNN)). ripgrep takes -F the same way: its
// patterns escaped as a regular expression of literals. Gives the path of the file.
fs::path RipgrepPatterns(const Bench& b, const fs::path& grep_patterns) {
  const fs::path path = b.Logs / ("rg-" + grep_patterns.filename().string());
  std::string out;
  for (unsigned char c : ReadWhole(grep_patterns)) {
    char escaped[16];
    if (c >= 0x80) {
      std::snprintf(escaped, sizeof escaped, "(?-u:\\x%02X)", c);
      out += escaped;
    } else {
      if (std::strchr("\\.+*?()|[]{}^$#&-~", c) != nullptr && c != '\0') out += '\\';
      out += static_cast<char>(c);
    }
  }
  std::ofstream(path, std::ios::binary) << out;
  return path;
}

// ripgrep as the issue of its figures ran it, -c counting the lines with a match as grep
// does (without -a, which would skip the rest of a CR-ended "line" after a match), on
// `threads` threads.
Subject Ripgrep(const Bench& b, const fs::path& patterns, const Inbound& files, int threads) {
  Subject s;
  s.Name = "rg";
  Command c;
  c.Argv = {
      "rg", "-c", "-i", "-j", std::to_string(threads), "-f", RipgrepPatterns(b, patterns).string()};
  c.Argv.insert(c.Argv.end(), files.Names.begin(), files.Names.end());
  c.Directory = files.Directory.string();
  c.Stderr = (b.Logs / "rg.err").string();
  s.Steps = {c};
  s.ExitOk = GrepExit;
  return s;
}

Subject ReadFloorOf(const Inbound& files, int threads) {
  Subject s;
  s.Name = "read";
  s.InProcess = [&files, threads] { ReadFloor(files.Files, threads); };
  return s;
}

Subject InflateFloorOf(const std::vector<Bundle>& bundles, int threads, Inflater how) {
  Subject s;
  s.Name = how == Inflater::kZlib ? "zlib" : "libdeflate";
  s.InProcess = [&bundles, threads, how] { InflateFloor(bundles, threads, how); };
  return s;
}

// Measures ours and the references (the first floors_from subjects) and the floors after
// them, in turn, and prints their line.
void MeasureLine(const Bench& b, const std::string& label, std::vector<Subject> subjects,
                 size_t floors_from, uint64_t bytes) {
  const std::vector<Series> series = MeasureInTurn(subjects, b.Repetitions);
  PrintLine(label, subjects, series, floors_from, bytes);
}

// A variant of a configuration of the corpus: its PACKETS= line made a BUNDLES= line of
// bundles, and (without lines) its lines cut to LOGLEVEL=1 or (with lines) every line of
// the default levels. Written next to the others; gives its path.
fs::path Variant(const Bench& b, const std::string& config, const fs::path& bundles, bool lines) {
  std::string text = ReadWhole(b.Corpus / config);
  std::string name = fs::path(config).stem().string();
  if (!bundles.empty()) {
    const size_t at = text.find("PACKETS=");
    if (at != std::string::npos) {
      text.replace(at, text.find('\n', at) - at, "BUNDLES=" + (bundles / "*.mo0").string());
    }
    name += "-bundles";
  }
  const size_t level = text.find("LOGLEVEL=1\n");
  if (lines && level != std::string::npos) text.erase(level, 11);
  if (!lines && level == std::string::npos) text.insert(text.find("SCREENLEVEL"), "LOGLEVEL=1\n");
  name += lines ? "-lines" : "";
  const fs::path path = b.Corpus / (name + ".cfg");
  std::ofstream(path) << text;
  return path;
}

// ---------------------------------------------------------------------------------------
// The cases.

// paksift against grep and ripgrep with the same patterns, on one thread and on all.
void CasePatterns(Bench& b) {
  struct Set {
    std::string Label;
    std::string Name;      // sift-NAME.cfg
    std::string Patterns;  // grep-PATTERNS.txt
  };
  // The sets of patterns as sysops write them (mail_maker.h, PhraseSets).
  const std::vector<Set> sets = {
      {"1 phrase", "1", "1"},
      {"1 three-letter word", "word-3", "word-3"},
      {"10 phrases", "10", "10"},
      {"100 phrases", "100", "100"},
      {"100 + 2, 3 chars", "100-short", "100-short"},
      {"1,000 phrases", "1000", "1000"},
      {"1,000 common phrases", "1000-common", "1000-common"},
      {"every check + 10", "all", "10"},
  };
  const std::string cores = std::to_string(b.Cores);
  PrintHeading("paksift against grep and ripgrep" + std::string(b.HaveRipgrep ? "" : " (no rg)") +
               " over the inbound, one thread (--jobs 1, rg -j1):");
  for (const Set& set : sets) {
    const fs::path config = b.Corpus / ("sift-" + set.Name + ".cfg");
    const fs::path patterns = b.Corpus / ("grep-" + set.Patterns + ".txt");
    std::vector<Subject> s = {Sift(b, "paksift", config.string(), {"--jobs", "1"}),
                              Grep(b, patterns, b.Main)};
    if (b.HaveRipgrep) s.push_back(Ripgrep(b, patterns, b.Main, 1));
    const size_t floors = s.size();
    s.push_back(ReadFloorOf(b.Main, 1));
    MeasureLine(b, set.Label, s, floors, b.Main.Bytes);
  }
  PrintHeading("The same on every core (paksift's default jobs, " + std::to_string(b.Jobs) +
               "; rg -j" + cores + "):");
  for (const Set& set : sets) {
    const fs::path config = b.Corpus / ("sift-" + set.Name + ".cfg");
    const fs::path patterns = b.Corpus / ("grep-" + set.Patterns + ".txt");
    std::vector<Subject> s = {Sift(b, "paksift", config.string(), {})};
    if (b.HaveRipgrep) s.push_back(Ripgrep(b, patterns, b.Main, b.Cores));
    const size_t floors = s.size();
    s.push_back(ReadFloorOf(b.Main, b.Jobs));
    MeasureLine(b, set.Label + ", all cores", s, floors, b.Main.Bytes);
  }
}

// The same run with the lines of the default levels against LOGLEVEL=1: what writing the
// lines costs the judging, over bare packets and over bundles.
void CaseLines(Bench& b) {
  PrintHeading("With the lines of the default log levels against LOGLEVEL=1 (the same work):");
  struct Line {
    std::string Label;
    std::string Config;
    bool Bundles;
  };
  const std::vector<Line> lines = {
      {"every check + 10, bare", "sift-all.cfg", false},
      {"10 phrases, bundles", "sift-10.cfg", true},
      {"every check + 10, bundles", "sift-all.cfg", true},
  };
  const fs::path bundles = b.Corpus / "bundles";
  for (const Line& line : lines) {
    const fs::path dir = line.Bundles ? bundles : fs::path();
    const fs::path with = Variant(b, line.Config, dir, true);
    const fs::path without = Variant(b, line.Config, dir, false);
    for (bool all : {false, true}) {
      const std::vector<std::string> options =
          all ? std::vector<std::string>{} : std::vector<std::string>{"--jobs", "1"};
      MeasureLine(b, line.Label + (all ? ", all cores" : ", one thread"),
                  {Sift(b, "paksift", with.string(), options),
                   Sift(b, "LOGLEVEL=1", without.string(), options)},
                  2, b.Main.Bytes);
    }
  }
}

// paksift over the packets of the inbound in ZIP bundles, against the bare packets and
// against inflating them.
void CaseBundles(Bench& b) {
  PrintHeading("The inbound in " + std::to_string(b.MainBundles.size()) + " ZIP bundles of " +
               std::to_string(kPacketsPerBundle) +
               " packets (BUNDLES=), against the bare run and the floors of inflating:");
  const fs::path bundles = b.Corpus / "bundles";
  for (const std::string& config : {std::string("sift-100.cfg"), std::string("sift-all.cfg")}) {
    const std::string label = config == "sift-100.cfg" ? "100 phrases" : "every check + 10";
    const fs::path bundled = Variant(b, config, bundles, false);
    for (bool all : {false, true}) {
      const std::vector<std::string> options =
          all ? std::vector<std::string>{} : std::vector<std::string>{"--jobs", "1"};
      const int threads = all ? b.Jobs : 1;
      MeasureLine(b, "bundles, " + label + (all ? ", all cores" : ", one thread"),
                  {Sift(b, "paksift", bundled.string(), options),
                   Sift(b, "bare", (b.Corpus / config).string(), options),
                   InflateFloorOf(b.MainBundles, threads, Inflater::kZlib),
                   InflateFloorOf(b.MainBundles, threads, Inflater::kLibdeflate)},
                  2, b.Main.Bytes);
    }
  }
}

// A hub's cron runs: a few to many small packets with every check, 10 phrases and the lines
// of the default levels; the default jobs against one thread (wall and CPU), grep and
// ripgrep.
void CaseHub(Bench& b) {
  PrintHeading("A hub's inbounds, every check + 10 with its lines: default jobs against --jobs 1:");
  const fs::path patterns = b.Corpus / "grep-10.txt";
  for (const std::string name : {"hub-5", "hub-50", "hub-500", "hub-10000"}) {
    const Inbound hub = ListFiles(b.Corpus / name, ".pkt");
    const std::string config = (b.Corpus / ("sift-" + name + ".cfg")).string();
    std::vector<Subject> s = {Sift(b, "paksift", config, {}),
                              Sift(b, "jobs-1", config, {"--jobs", "1"}), Grep(b, patterns, hub)};
    if (b.HaveRipgrep) s.push_back(Ripgrep(b, patterns, hub, b.Cores));
    const size_t floors = s.size();
    s.push_back(ReadFloorOf(hub, 1));
    MeasureLine(b, name + " (" + std::to_string(hub.Files.size()) + " packets)", s, floors,
                hub.Bytes);
  }
  // The packets of hub-50 in 20 small bundles, against the same packets bare.
  const Inbound hub = ListFiles(b.Corpus / "hub-50", ".pkt");
  std::vector<Bundle> small;
  const fs::path dir = b.Corpus / "hub-bundles";
  if (!WriteBundles(hub.Files, 20, dir, &small)) {
    std::printf("The small bundles could not be written to %s.\n", dir.c_str());
    return;
  }
  const fs::path bare = b.Corpus / "sift-hub-50.cfg";
  std::string text = ReadWhole(bare);
  const size_t at = text.find("PACKETS=");
  text.replace(at, text.find('\n', at) - at, "BUNDLES=" + (dir / "*.mo0").string());
  const fs::path bundled = b.Corpus / "sift-hub-bundles.cfg";
  std::ofstream(bundled) << text;
  MeasureLine(b, std::to_string(small.size()) + " small bundles",
              {Sift(b, "paksift", bundled.string(), {}),
               Sift(b, "jobs-1", bundled.string(), {"--jobs", "1"}),
               Sift(b, "bare", bare.string(), {}), InflateFloorOf(small, 1, Inflater::kZlib)},
              3, hub.Bytes);
}

// What a run costs before it reads a packet: --check against a process that does nothing.
void CaseStartUp(Bench& b) {
  PrintHeading("Start-up:");
  Subject truth;
  truth.Name = "true";
  truth.Steps = {CommandOf({"true"})};
  for (const std::string& config : {std::string("sift-1.cfg"), std::string("sift-all.cfg")}) {
    Subject check = Sift(b, "paksift", (b.Corpus / config).string(), {"--check"});
    check.WarmLog.clear();
    MeasureLine(b, "--check " + config, {check, truth}, 2, 0);
  }
  const fs::path bundled = Variant(b, "sift-1.cfg", b.Corpus / "bundles", false);
  Subject check = Sift(b, "paksift", bundled.string(), {"--check"});
  check.WarmLog.clear();
  MeasureLine(b, "--check with BUNDLES=", {check, truth}, 2, 0);
}

// pakview of every packet against cat of the same files, both into a pipe.
void CasePakview(Bench& b) {
  PrintHeading("pakview:");
  Subject view;
  view.Name = "pakview";
  Command v;
  v.Argv = {b.Pakview.string(), "*.pkt"};
  v.Directory = b.Main.Directory.string();
  v.Stderr = (b.Logs / "pakview.err").string();
  view.Steps = {v};
  Subject cat;
  cat.Name = "cat";
  Command c;
  c.Argv = {"cat"};
  c.Argv.insert(c.Argv.end(), b.Main.Names.begin(), b.Main.Names.end());
  c.Directory = b.Main.Directory.string();
  c.Stderr = (b.Logs / "cat.err").string();
  cat.Steps = {c};
  MeasureLine(b, "every packet", {view, cat, ReadFloorOf(b.Main, 1)}, 2, b.Main.Bytes);
}

// pakview over the 10,000 small packets of a hub's inbound named one by one on its command
// line, as a shell expands an unquoted *.pkt, against cat of the same files: each name is
// opened directly, no directory is listed for it.
void CasePakviewNamed(Bench& b) {
  PrintHeading("pakview over files named on its command line:");
  const Inbound hub = ListFiles(b.Corpus / "hub-10000", ".pkt");
  Subject view;
  view.Name = "pakview";
  Command v;
  v.Argv = {b.Pakview.string()};
  v.Argv.insert(v.Argv.end(), hub.Names.begin(), hub.Names.end());
  v.Directory = hub.Directory.string();
  v.Stderr = (b.Logs / "pakview-named.err").string();
  view.Steps = {v};
  Subject cat;
  cat.Name = "cat";
  Command c;
  c.Argv = {"cat"};
  c.Argv.insert(c.Argv.end(), hub.Names.begin(), hub.Names.end());
  c.Directory = hub.Directory.string();
  c.Stderr = (b.Logs / "cat-named.err").string();
  cat.Steps = {c};
  MeasureLine(b, std::to_string(hub.Files.size()) + " files named", {view, cat}, 2, hub.Bytes);
}

// paktrim of message 1 of a fresh copy of the largest packet against cp of it and sync of
// the copy: paktrim flushes its work file to the disk, as it must.
void CasePaktrim(Bench& b) {
  PrintHeading("paktrim:");
  const fs::path scratch = b.Corpus / "scratch";
  const std::string name = fs::path(b.Main.Largest).filename().string();
  const fs::path copy = scratch / name;
  auto fresh_copy = [&] {
    std::error_code error;
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
    fs::copy_file(b.Main.Largest, copy, error);
  };
  auto empty_scratch = [&] {
    std::error_code error;
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
  };
  Subject trim;
  trim.Name = "paktrim";
  Command t;
  t.Argv = {b.Paktrim.string(), "1", copy.string()};
  t.Stderr = (b.Logs / "paktrim.err").string();
  trim.Steps = {t};
  trim.Prepare = fresh_copy;
  Subject cp;
  cp.Name = "cp+sync";
  const std::string target = (scratch / "copy.pkt").string();
  cp.Steps = {CommandOf({"cp", b.Main.Largest, target}), CommandOf({"sync", target})};
  cp.Prepare = empty_scratch;
  MeasureLine(b, "largest packet, message 1", {trim, cp}, 2, b.Main.LargestBytes);
  std::error_code error;
  fs::remove_all(scratch, error);
}

// A packet of one text of 200 MB (a file sent as text, as tossers forward them) among 100
// small echomail messages, one of which is spam, at path; made once and kept while it is
// whole. Gives its size, 0 when it cannot be written.
constexpr uint64_t kLongTextBytes = 200ull << 20;

uint64_t WriteLongTextPacket(const fs::path& path) {
  auto word = [](uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  };
  auto message = [&word](const std::string& subject, const std::string& text) {
    std::string bytes = word(2) + word(12) + word(1) + word(250) + word(250) + word(0) + word(0);
    std::string date = "01 Jan 94  12:00:00";
    date.resize(20, '\0');
    return bytes + date + "All" + '\0' + "Joe" + '\0' + subject + '\0' + text;
  };
  auto small = [&message](int n, const std::string& subject) {
    return message(subject, "AREA:BENCH\r\x01MSGID: 2:250/12 " + std::to_string(n) +
                                "\rHello number " + std::to_string(n) +
                                "\r--- x\r * Origin: bench (2:250/12)\rSEEN-BY: 250/1\r"
                                "\x01PATH: 250/12\r") +
           '\0';
  };
  std::string before(58, '\0');
  before.replace(0, 2, word(12));
  before.replace(18, 2, word(2));
  before.replace(20, 2, word(250));
  for (int n = 1; n <= 50; ++n) before += small(n, "Hello");
  before += message("a file sent as text", "AREA:BENCH\r\x01MSGID: 2:250/12 0\r");
  std::string after = "\r--- x\r * Origin: bench (2:250/12)\rSEEN-BY: 250/1\r\x01PATH: 250/12\r";
  after += '\0';
  for (int n = 51; n <= 100; ++n) after += small(n, n == 75 ? "FREE MONEY" : "Hello");
  after += std::string(2, '\0');
  const uint64_t size = before.size() + kLongTextBytes + after.size();
  std::error_code error;
  if (fs::file_size(path, error) == size) return size;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << before;
  // Lines of 64 letters and blanks from a fixed generator, each ended by a CR.
  std::string block;
  uint32_t state = 12345;
  while (block.size() < (1u << 20)) {
    for (int i = 0; i < 64; ++i) {
      state = state * 1103515245 + 12345;
      const uint32_t r = (state >> 16) % 32;
      block += r < 26 ? static_cast<char>('a' + r) : ' ';
    }
    block += '\r';
  }
  for (uint64_t written = 0; written < kLongTextBytes;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(block.size(), kLongTextBytes - written));
    out.write(block.data(), static_cast<std::streamsize>(n));
    written += n;
  }
  out << after;
  return out.good() ? size : 0;
}

// That packet judged by paksift, and its spam moved out, listed by pakview and trimmed by
// paktrim: a text that long is not held in memory but read a window at a time, so each
// tool's peak RSS stays that of a small packet.
void CaseLongText(Bench& b) {
  PrintHeading("A packet of one text of 200 MB among 100 small messages:");
  const fs::path packet = b.Corpus / "long" / "0000beef.pkt";
  const uint64_t bytes = WriteLongTextPacket(packet);
  if (bytes == 0) {
    std::printf("The packet could not be written to %s.\n", packet.c_str());
    return;
  }
  const Inbound long_one = ListFiles(packet.parent_path(), ".pkt");
  const fs::path scratch = b.Corpus / "scratch";
  const fs::path copy = scratch / packet.filename();
  auto fresh_copy = [&] {
    std::error_code error;
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
    fs::copy_file(packet, copy, error);
  };
  auto empty_scratch = [&] {
    std::error_code error;
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
  };
  Subject cp;
  cp.Name = "cp+sync";
  const std::string target = (scratch / "copy.pkt").string();
  cp.Steps = {CommandOf({"cp", packet.string(), target}), CommandOf({"sync", target})};
  cp.Prepare = empty_scratch;

  std::string config = ReadWhole(b.Corpus / "sift-all.cfg");
  const size_t at = config.find("PACKETS=");
  config.replace(at, config.find('\n', at) - at, "PACKETS=" + packet.string());
  const fs::path judging = b.Corpus / "sift-long.cfg";
  std::ofstream(judging) << config;
  MeasureLine(b, "paksift, all checks + 10",
              {Sift(b, "paksift", judging.string(), {}),
               Grep(b, b.Corpus / "grep-10.txt", long_one), ReadFloorOf(long_one, 1)},
              2, bytes);
  const fs::path moving = b.Corpus / "sift-long-move.cfg";
  std::ofstream(moving) << "STOPMESSAGE\nSUBJECT=free money\nLOGLEVEL=1\nSCREENLEVEL=0\nPACKETS="
                        << copy.string() << "\n";
  Subject move = Sift(b, "paksift", moving.string(), {});
  move.Prepare = fresh_copy;
  MeasureLine(b, "paksift, moving the spam out", {move, cp}, 2, bytes);

  Subject view;
  view.Name = "pakview";
  Command v;
  v.Argv = {b.Pakview.string(), packet.string()};
  v.Stderr = (b.Logs / "pakview-long.err").string();
  view.Steps = {v};
  Subject cat;
  cat.Name = "cat";
  cat.Steps = {CommandOf({"cat", packet.string()})};
  MeasureLine(b, "pakview", {view, cat, ReadFloorOf(long_one, 1)}, 2, bytes);

  Subject trim;
  trim.Name = "paktrim";
  Command t;
  t.Argv = {b.Paktrim.string(), "1", copy.string()};
  t.Stderr = (b.Logs / "paktrim-long.err").string();
  trim.Steps = {t};
  trim.Prepare = fresh_copy;
  MeasureLine(b, "paktrim, message 1", {trim, cp}, 2, bytes);
  std::error_code error;
  fs::remove_all(scratch, error);
}

// The cases, in the order they run; a case named on the command line runs alone.
struct Case {
  std::string_view Name;
  void (*Run)(Bench&);
};
constexpr Case kCases[] = {
    {"patterns", CasePatterns},
    {"lines", CaseLines},
    {"bundles", CaseBundles},
    {"hub", CaseHub},
    {"startup", CaseStartUp},
    {"pakview", CasePakview},
    {"pakview-named", CasePakviewNamed},
    {"paktrim", CasePaktrim},
    {"long-text", CaseLongText},
};

std::map<std::string, uint64_t> ReadManifest(const fs::path& path) {
  std::map<std::string, uint64_t> values;
  std::istringstream in(ReadWhole(path));
  std::string key;
  uint64_t value;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    if (words >> key >> value) values[key] = value;
  }
  return values;
}

// The first line that a command writes to its standard output.
std::string FirstLine(const std::vector<std::string>& argv, const fs::path& scratch) {
  Command c;
  c.Argv = argv;
  c.Stdout = scratch.string();
  if (RunOnce(c).Exit != 0) return "";
  std::string text = ReadWhole(scratch);
  return text.substr(0, text.find('\n'));
}

std::string Mib(uint64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(bytes) / kMiB);
  return buffer;
}

uint64_t DirectoryBytes(const fs::path& dir) {
  uint64_t bytes = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (entry.is_regular_file()) bytes += entry.file_size(error);
  }
  return bytes;
}

void PrintPreamble(const Bench& b) {
  const auto& m = b.Manifest;
  auto n = [&m](const char* key) {
    auto found = m.find(key);
    return static_cast<unsigned long long>(found == m.end() ? 0 : found->second);
  };
  std::printf(
      "Corpus %s: %s in %zu packets, %llu messages (%llu echomail, %llu netmail, "
      "%llu of 20 to 60 KB)\n",
      b.Corpus.c_str(), Mib(b.Main.Bytes).c_str(), b.Main.Files.size(), n("messages"),
      n("echomail"), n("netmail"), n("large"));
  std::printf("Messages with a phrase of the 1, 10, 100 patterns: %llu, %llu, %llu\n",
              n("spam-in-set-1"), n("spam-in-set-10"), n("spam-in-set-100"));
  std::printf("Largest packet %s, %s; %d cores, paksift judges on %d by default\n",
              fs::path(b.Main.Largest).filename().c_str(), Mib(b.Main.LargestBytes).c_str(),
              b.Cores, b.Jobs);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("Load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  }
  const std::string grep_version = FirstLine({"grep", "--version"}, b.Logs / "version.txt");
  const std::string rg_version =
      b.HaveRipgrep ? FirstLine({"rg", "--version"}, b.Logs / "version.txt") : "";
  std::printf("grep: %s, run as LC_ALL=C grep -c -F -i -f PATTERNS FILES.\n",
              grep_version.empty() ? "(version unknown)" : grep_version.c_str());
  if (b.HaveRipgrep) {
    std::printf(
        "rg: %s, run as rg -c -i -j THREADS -f PATTERNS FILES, the patterns as literals "
        "(bytes of code page 437 as (?-u:\\xNN)).\n",
        rg_version.c_str());
  } else {
    std::printf("rg: not installed (Debian's ripgrep): its figures are left out.\n");
  }
  std::printf(
      "Each line: our median of %d runs after a warm-up, taken in turn with the others; wall "
      "and CPU seconds, MiB/s over the bytes read, peak RSS from wait4; then each reference "
      "and each floor with the ratios of our wall and CPU time to its own.\n",
      b.Repetitions);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::atoi(argv[4]) < 1) {
    std::fprintf(stderr,
                 "usage: run_bench BUILD_DIRECTORY CORPUS_DIRECTORY SIZE REPETITIONS [CASE...]\n");
    return 2;
  }
  spawner.Start();
  Bench b;
  b.Build = fs::absolute(argv[1]).lexically_normal();
  b.Corpus = fs::absolute(argv[2]).lexically_normal();
  const std::string size = argv[3];
  b.Repetitions = std::atoi(argv[4]);
  std::vector<std::string_view> wanted(argv + 5, argv + argc);
  for (std::string_view name : wanted) {
    if (std::none_of(std::begin(kCases), std::end(kCases),
                     [name](const Case& c) { return c.Name == name; })) {
      std::fprintf(stderr, "run_bench: no case %.*s; the cases:", static_cast<int>(name.size()),
                   name.data());
      for (const Case& c : kCases) {
        std::fprintf(stderr, " %.*s", static_cast<int>(c.Name.size()), c.Name.data());
      }
      std::fprintf(stderr, "\n");
      return 2;
    }
  }

  b.Cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  b.Jobs = std::min(b.Cores, 16);
  b.Paksift = b.Build / "src" / "scanner" / "paksift";
  b.Pakview = b.Build / "src" / "view" / "pakview";
  b.Paktrim = b.Build / "src" / "trim" / "paktrim";

  std::fflush(stdout);
  Command make;
  make.Argv = {(b.Build / "bench" / "make_corpus").string(), b.Corpus.string(), size};
  make.Stdout = make.Stderr = "-";
  if (RunOnce(make).Exit != 0) {
    std::fprintf(stderr, "run_bench: no corpus\n");
    return 1;
  }
  b.Logs = b.Corpus / "logs";
  std::error_code error;
  fs::create_directories(b.Logs, error);
  b.Main = ListFiles(b.Corpus / "inbound", ".pkt");
  if (b.Main.Files.empty()) {
    std::fprintf(stderr, "run_bench: no packets in %s\n", (b.Corpus / "inbound").c_str());
    return 1;
  }
  b.Manifest = ReadManifest(b.Corpus / "MANIFEST");
  b.HaveSift = access(b.Paksift.c_str(), X_OK) == 0;
  b.HaveRipgrep = !FirstLine({"rg", "--version"}, b.Logs / "version.txt").empty();
  PrintPreamble(b);
  if (!b.HaveSift) {
    std::printf("There is no paksift at %s: its lines are left out.\n", b.Paksift.c_str());
  }
  const size_t count = (b.Main.Files.size() + kPacketsPerBundle - 1) / kPacketsPerBundle;
  if (!WriteBundles(b.Main.Files, count, b.Corpus / "bundles", &b.MainBundles)) {
    std::printf("The bundles could not be written to %s.\n", (b.Corpus / "bundles").c_str());
    return 1;
  }
  std::printf("The bundles of the inbound: %s in %zu bundles.\n",
              Mib(DirectoryBytes(b.Corpus / "bundles")).c_str(), b.MainBundles.size());

  for (const Case& c : kCases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.Name) == wanted.end()) {
      continue;
    }
    const bool needs_sift = !c.Name.starts_with("pakview") && c.Name != "paktrim";
    if (needs_sift && !b.HaveSift) continue;
    c.Run(b);
    if (ListFiles(b.Main.Directory, ".pkt").Files != b.Main.Files) {
      // Every later figure would be of other files: stop here.
      fs::remove(b.Corpus / "MANIFEST", error);
      std::printf(
          "paksift renamed or moved packets of the inbound, so no figure counts; the next run "
          "makes the corpus again\n");
      return 1;
    }
  }

  std::printf(
      "\nNotes: paksift folds the accented letters of code page 437, grep -i under LC_ALL=C "
      "only ASCII ones, rg -i Unicode's.\n"
      "       paktrim reads every message of the packet to copy it by messages, and renames "
      "twice; cp copies the bytes.\n");
  if (b.HaveSift) std::printf("       The logs of the warm-up runs are in %s.\n", b.Logs.c_str());
  return 0;
}
