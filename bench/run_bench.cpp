// run_bench: times the three tools against grep, cat and cp on the benchmark corpus; what
// "make bench" runs.
//
//   run_bench BUILD_DIRECTORY CORPUS_DIRECTORY SIZE REPETITIONS
//
// Has BUILD_DIRECTORY/bench/make_corpus make the corpus (it keeps one of the same size),
// then runs every command once to warm the page cache and to check its exit code, then
// REPETITIONS times. Each line gives, for our tool and its reference, the median wall time
// from fork to wait4, the bytes read per second, and the peak resident memory of the
// process as wait4 reports it. A paksift that is not built yet is reported and skipped.
//
// The warm-up runs of paksift keep their log in CORPUS_DIRECTORY/logs; the timed runs
// write every output to /dev/null. The packets are also written into ZIP bundles in
// CORPUS_DIRECTORY/bundles, made anew each time, for the lines of paksift on bundles, whose
// reference is the same run over the bare packets.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Command {
  std::vector<std::string> Argv;
  std::string Stdout = "/dev/null";  // empty: the runner's own
  std::string Stderr = "/dev/null";
  std::string Directory;  // where it runs; empty: where the runner does
  bool CLocale = false;   // run with LC_ALL=C
};

struct Run {
  double Seconds = 0;
  long PeakKiB = 0;
  int Exit = 0;  // the exit status, or 128 + the signal that ended the process
};

struct Series {
  bool Ok = false;
  std::string Problem;  // why there are no figures
  double Median = 0;
  long PeakKiB = 0;
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Points a standard handle of the child at a file; false when it cannot be opened. An
// empty path leaves the handle as the runner has it.
bool Redirect(int handle, const std::string& path, int flags) {
  if (path.empty()) return true;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  if (fd != handle) {
    dup2(fd, handle);
    close(fd);
  }
  return true;
}

Run RunOnce(const Command& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command.Argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Run run;
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!Redirect(0, "/dev/null", O_RDONLY) ||
        !Redirect(1, command.Stdout, O_WRONLY | O_CREAT | O_TRUNC) ||
        !Redirect(2, command.Stderr, O_WRONLY | O_CREAT | O_TRUNC)) {
      _exit(126);
    }
    if (!command.Directory.empty() && chdir(command.Directory.c_str()) != 0) _exit(126);
    if (command.CLocale) setenv("LC_ALL", "C", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    run.Exit = 126;
    return run;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.Seconds = Now() - start;
  run.PeakKiB = usage.ru_maxrss;
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last lines of a file, to show why a command failed.
std::string Tail(const std::string& path, size_t lines) {
  if (path.empty() || path == "/dev/null") return "";
  std::string text = ReadWhole(path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t at = text.size();
  for (size_t n = 0; n < lines && at != std::string::npos && at > 0; ++n) {
    at = text.rfind('\n', at - 1);
  }
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Runs the command once to warm the caches (with warm_up's outputs), then repetitions
// times (with the command's own). prepare runs, untimed, before every run.
Series Measure(const Command& command, const Command& warm_up, int repetitions,
               const std::function<bool(int)>& exit_ok, const std::function<void()>& prepare) {
  Series series;
  std::vector<double> times;
  for (int i = 0; i <= repetitions; ++i) {
    if (prepare) prepare();
    const Command& c = i == 0 ? warm_up : command;
    Run run = RunOnce(c);
    if (!exit_ok(run.Exit)) {
      series.Problem = command.Argv[0] + " ended with exit code " + std::to_string(run.Exit);
      if (run.Exit == 127) series.Problem += " (could not be started)";
      // A log on standard output tells why first; otherwise what standard error says.
      std::string tail = Tail(c.Stdout, 3);
      if (tail.empty()) tail = Tail(c.Stderr, 4);
      if (!tail.empty()) series.Problem += ":\n" + tail;
      return series;
    }
    if (i == 0) continue;
    times.push_back(run.Seconds);
    series.PeakKiB = std::max(series.PeakKiB, run.PeakKiB);
  }
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  series.Median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  series.Ok = true;
  return series;
}

Series Measure(const Command& command, int repetitions, const std::function<bool(int)>& exit_ok,
               const std::function<void()>& prepare = {}) {
  return Measure(command, command, repetitions, exit_ok, prepare);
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

constexpr double kMiB = 1024.0 * 1024.0;

std::string Figures(const Series& s, uint64_t bytes) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%8.3f s %8.1f MiB/s %7.1f MiB", s.Median,
                static_cast<double>(bytes) / kMiB / s.Median,
                static_cast<double>(s.PeakKiB) / 1024.0);
  return buffer;
}

void PrintLine(const std::string& label, const Series& ours, const std::string& reference_name,
               const Series& reference, uint64_t bytes) {
  const std::string none = "       (no figures)";
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%-34s %-38s | %-4s %-38s", label.c_str(),
                (ours.Ok ? Figures(ours, bytes) : none).c_str(), reference_name.c_str(),
                (reference.Ok ? Figures(reference, bytes) : none).c_str());
  std::string line = buffer;
  if (ours.Ok && reference.Ok) {
    std::snprintf(buffer, sizeof buffer, " | ratio %6.2f", ours.Median / reference.Median);
    line += buffer;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::printf("%s\n", line.c_str());
  for (const Series* s : {&ours, &reference}) {
    if (!s->Ok && !s->Problem.empty()) {
      std::string text = s->Problem;
      for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        text.replace(at, 1, "\n      ");
      }
      std::printf("    - %s\n", text.c_str());
    }
  }
  std::fflush(stdout);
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

struct Inbound {
  std::vector<std::string> Files;  // sorted by name, as the tools visit them
  std::vector<std::string> Names;  // the same without their directory
  uint64_t Bytes = 0;
  std::string Largest;
  uint64_t LargestBytes = 0;
};

Inbound ListInbound(const fs::path& dir) {
  Inbound inbound;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".pkt") {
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

// Writes the packets of the inbound into ZIP bundles of kPacketsPerBundle packets each (in
// the order of their names, deflated as ARCmail mailers pack them) in dir, which is made
// anew. Gives false when a bundle cannot be written.
constexpr size_t kPacketsPerBundle = 8;

la_ssize_t AppendToFile(archive*, void* file, const void* block, size_t n) {
  return static_cast<std::ofstream*>(file)->write(static_cast<const char*>(block),
                                                  static_cast<std::streamsize>(n))
             ? static_cast<la_ssize_t>(n)
             : -1;
}

bool WriteBundles(const Inbound& inbound, const fs::path& dir) {
  std::error_code error;
  fs::remove_all(dir, error);
  fs::create_directories(dir, error);
  for (size_t first = 0; first < inbound.Files.size(); first += kPacketsPerBundle) {
    char name[32];
    std::snprintf(name, sizeof name, "%08zx.mo0", first / kPacketsPerBundle);
    std::ofstream out(dir / name, std::ios::binary);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_deflate(a);
    archive_write_set_bytes_in_last_block(a, 1);
    bool ok = archive_write_open(a, &out, nullptr, AppendToFile, nullptr) == ARCHIVE_OK;
    for (size_t i = first; ok && i < std::min(first + kPacketsPerBundle, inbound.Files.size());
         ++i) {
      const std::string bytes = ReadWhole(inbound.Files[i]);
      archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, inbound.Names[i].c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
      ok = archive_write_header(a, entry) == ARCHIVE_OK &&
           archive_write_data(a, bytes.data(), bytes.size()) ==
               static_cast<la_ssize_t>(bytes.size());
      archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    if (!ok || !out.good()) return false;
  }
  return true;
}

uint64_t DirectoryBytes(const fs::path& dir) {
  uint64_t bytes = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (entry.is_regular_file()) bytes += entry.file_size(error);
  }
  return bytes;
}

// A packet of one text of 200 MB (a file sent as text, as tossers forward them) among small
// echomail messages, one of which is spam, at path; made once and kept while it is whole.
// Gives its size, 0 when it cannot be written.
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
  std::string head(58, '\0');
  head.replace(0, 2, word(12));
  head.replace(18, 2, word(2));
  head.replace(20, 2, word(250));
  for (int n = 1; n <= 50; ++n) head += small(n, "Hello");
  const std::string& before = head;
  std::string tail = "\r--- x\r * Origin: bench (2:250/12)\rSEEN-BY: 250/1\r\x01PATH: 250/12\r";
  tail += '\0';
  for (int n = 51; n <= 100; ++n) tail += small(n, n == 75 ? "FREE MONEY" : "Hello");
  tail += std::string(2, '\0');
  const std::string start = message("a file sent as text", "AREA:BENCH\r\x01MSGID: 2:250/12 0\r");
  const uint64_t size = before.size() + start.size() + kLongTextBytes + tail.size();
  std::error_code error;
  if (fs::file_size(path, error) == size) return size;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << before << start;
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
  out << tail;
  return out.good() ? size : 0;
}

std::string Mib(uint64_t bytes) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(bytes) / kMiB);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::atoi(argv[4]) < 1) {
    std::fprintf(stderr, "usage: run_bench BUILD_DIRECTORY CORPUS_DIRECTORY SIZE REPETITIONS\n");
    return 2;
  }
  const fs::path build = fs::absolute(argv[1]).lexically_normal();
  const fs::path corpus = fs::absolute(argv[2]).lexically_normal();
  const std::string size = argv[3];
  const int repetitions = std::atoi(argv[4]);

  const fs::path make_corpus = build / "bench" / "make_corpus";
  const fs::path paksift = build / "src" / "scanner" / "paksift";
  const fs::path pakview = build / "src" / "view" / "pakview";
  const fs::path paktrim = build / "src" / "trim" / "paktrim";

  std::fflush(stdout);
  Command make;
  make.Argv = {make_corpus.string(), corpus.string(), size};
  make.Stdout = make.Stderr = "";
  if (RunOnce(make).Exit != 0) {
    std::fprintf(stderr, "run_bench: no corpus\n");
    return 1;
  }
  const fs::path inbound_dir = corpus / "inbound";
  const fs::path logs = corpus / "logs";
  const fs::path scratch = corpus / "scratch";
  std::error_code error;
  fs::create_directories(logs, error);

  const Inbound inbound = ListInbound(inbound_dir);
  if (inbound.Files.empty()) {
    std::fprintf(stderr, "run_bench: no packets in %s\n", inbound_dir.c_str());
    return 1;
  }
  std::map<std::string, uint64_t> manifest = ReadManifest(corpus / "MANIFEST");
  const std::string grep_version = FirstLine({"grep", "--version"}, logs / "version.txt");

  std::printf(
      "Corpus %s: %s in %zu packets, %llu messages (%llu echomail, %llu netmail, "
      "%llu of 20 to 60 KB)\n",
      corpus.c_str(), Mib(inbound.Bytes).c_str(), inbound.Files.size(),
      static_cast<unsigned long long>(manifest["messages"]),
      static_cast<unsigned long long>(manifest["echomail"]),
      static_cast<unsigned long long>(manifest["netmail"]),
      static_cast<unsigned long long>(manifest["large"]));
  std::printf("Messages with a phrase of the 1, 10, 100 patterns: %llu, %llu, %llu\n",
              static_cast<unsigned long long>(manifest["spam-in-set-1"]),
              static_cast<unsigned long long>(manifest["spam-in-set-10"]),
              static_cast<unsigned long long>(manifest["spam-in-set-100"]));
  std::printf("Largest packet %s, %s; %u cores\n", fs::path(inbound.Largest).filename().c_str(),
              Mib(inbound.LargestBytes).c_str(), std::thread::hardware_concurrency());
  std::printf(
      "Median of %d runs after a warm-up run, warm page cache; MiB/s over the bytes "
      "read; peak RSS from wait4.\n",
      repetitions);
  std::printf(
      "grep: %s, run as LC_ALL=C grep -c -F -i -f PATTERNS FILES. "
      "Ratio: our time / reference time.\n",
      grep_version.empty() ? "(version unknown)" : grep_version.c_str());

  Command idle;
  idle.Argv = {"true"};
  const Series floor = Measure(idle, repetitions, ExitZero);
  if (floor.Ok) {
    std::printf(
        "A process that does nothing peaks at %.1f MiB here: the floor of every "
        "RSS figure.\n",
        static_cast<double>(floor.PeakKiB) / 1024.0);
  }
  std::printf("\n");
  std::fflush(stdout);

  // paksift against grep with the same patterns.
  const bool have_sift = access(paksift.c_str(), X_OK) == 0;
  if (!have_sift) {
    std::printf("There is no paksift at %s: its lines show grep alone.\n", paksift.c_str());
  }
  struct SiftCase {
    std::string Label;
    std::string Config;
    std::string Patterns;
    std::vector<std::string> Options;  // given to paksift before the configuration
  };
  // The sets of patterns as sysops write them: the 100 phrases hold a word of 4 characters,
  // the further set adds words of 2 and 3 characters (mail_maker.h, PhraseSets).
  // Every line at --jobs 1, so that the ratios compare one thread with grep's one; then the
  // same configurations judged on a thread per core.
  const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  const std::vector<std::string> one = {"--jobs", "1"};
  const std::vector<std::string> all = {"--jobs", cores};
  const std::vector<SiftCase> sift_cases = {
      {"paksift, 1 pattern", "sift-1.cfg", "grep-1.txt", one},
      {"paksift, 10 patterns", "sift-10.cfg", "grep-10.txt", one},
      {"paksift, 100 patterns", "sift-100.cfg", "grep-100.txt", one},
      {"paksift, 100 + 2, 3 chars", "sift-100-short.cfg", "grep-100-short.txt", one},
      {"paksift, 1,000 patterns", "sift-1000.cfg", "grep-1000.txt", one},
      {"paksift, all checks + 10", "sift-all.cfg", "grep-10.txt", one},
      {"paksift, 100 patterns, " + cores + " jobs", "sift-100.cfg", "grep-100.txt", all},
      {"paksift, all checks + 10, " + cores + " jobs", "sift-all.cfg", "grep-10.txt", all},
  };
  std::map<std::string, Series> grep_figures;  // by pattern file: the same command twice
  std::map<std::string, Series> bare_figures;  // by label: the runs over the bare packets
  for (const SiftCase& c : sift_cases) {
    Series ours;
    if (have_sift) {
      const std::string name = fs::path(c.Config).stem().string();
      Command sift;
      sift.Argv = {paksift.string()};
      sift.Argv.insert(sift.Argv.end(), c.Options.begin(), c.Options.end());
      sift.Argv.push_back((corpus / c.Config).string());
      Command warm = sift;
      warm.Stdout = (logs / (name + ".log")).string();
      warm.Stderr = (logs / (name + ".err")).string();
      sift.Stderr = warm.Stderr;
      ours = Measure(sift, warm, repetitions, SiftExit, {});
      if (ListInbound(inbound_dir).Files != inbound.Files) {
        // Every later figure would be of other files: stop here.
        fs::remove(corpus / "MANIFEST", error);
        ours.Ok = false;
        ours.Problem =
            "paksift renamed or moved packets of the inbound, so no figure counts; "
            "the next run makes the corpus again";
        PrintLine(c.Label, ours, "grep", Series{}, inbound.Bytes);
        return 1;
      }
    }
    auto known = grep_figures.find(c.Patterns);
    if (known == grep_figures.end()) {
      Command grep;
      grep.Argv = {"grep", "-c", "-F", "-i", "-f", (corpus / c.Patterns).string()};
      // Names without their directory keep the command line short for a large inbound.
      grep.Argv.insert(grep.Argv.end(), inbound.Names.begin(), inbound.Names.end());
      grep.Directory = inbound_dir.string();
      grep.CLocale = true;
      grep.Stderr = (logs / "grep.err").string();
      known = grep_figures.emplace(c.Patterns, Measure(grep, repetitions, GrepExit)).first;
    }
    PrintLine(c.Label, ours, "grep", known->second, inbound.Bytes);
    bare_figures[c.Label] = ours;
  }

  // paksift over the same packets bundled in ZIP files (BUNDLES=), against its run over the
  // bare packets: the cost of reading through libarchive and inflating.
  if (have_sift) {
    const fs::path bundles = corpus / "bundles";
    if (!WriteBundles(inbound, bundles)) {
      std::printf("The bundles could not be written to %s: their lines are left out.\n",
                  bundles.c_str());
    } else {
      std::printf("\nThe same packets in %zu ZIP bundles of %zu packets, %s:\n",
                  (inbound.Files.size() + kPacketsPerBundle - 1) / kPacketsPerBundle,
                  kPacketsPerBundle, Mib(DirectoryBytes(bundles)).c_str());
      for (const SiftCase& c : sift_cases) {
        if (c.Config != "sift-100.cfg" && c.Config != "sift-all.cfg") continue;
        const std::string name = fs::path(c.Config).stem().string() + "-bundles";
        std::string config = ReadWhole(corpus / c.Config);
        const size_t at = config.find("PACKETS=");
        if (at == std::string::npos) continue;
        config.replace(at, config.find('\n', at) - at, "BUNDLES=" + (bundles / "*.mo0").string());
        std::ofstream(corpus / (name + ".cfg")) << config;
        Command sift;
        sift.Argv = {paksift.string()};
        sift.Argv.insert(sift.Argv.end(), c.Options.begin(), c.Options.end());
        sift.Argv.push_back((corpus / (name + ".cfg")).string());
        Command warm = sift;
        warm.Stdout = (logs / (name + ".log")).string();
        warm.Stderr = (logs / (name + ".err")).string();
        sift.Stderr = warm.Stderr;
        const Series ours = Measure(sift, warm, repetitions, SiftExit, {});
        PrintLine("bundles" + c.Label.substr(std::string("paksift").size()), ours, "bare",
                  bare_figures[c.Label], inbound.Bytes);
      }
    }
  }

  // pakview of every packet against cat of the same files.
  {
    Command view;
    view.Argv = {pakview.string(), "*.pkt"};
    view.Directory = inbound_dir.string();
    view.Stderr = (logs / "pakview.err").string();
    Command cat;
    cat.Argv = {"cat"};
    cat.Argv.insert(cat.Argv.end(), inbound.Names.begin(), inbound.Names.end());
    cat.Directory = inbound_dir.string();
    cat.Stderr = (logs / "cat.err").string();
    const Series ours = Measure(view, repetitions, ExitZero);
    const Series reference = Measure(cat, repetitions, ExitZero);
    PrintLine("pakview, every packet", ours, "cat", reference, inbound.Bytes);
  }

  // paktrim of message 1 of a fresh copy of the largest packet against cp of it.
  {
    const std::string name = fs::path(inbound.Largest).filename().string();
    const fs::path copy = scratch / name;
    auto fresh_copy = [&] {
      fs::remove_all(scratch, error);
      fs::create_directories(scratch, error);
      fs::copy_file(inbound.Largest, copy, error);
    };
    auto empty_scratch = [&] {
      fs::remove_all(scratch, error);
      fs::create_directories(scratch, error);
    };
    Command trim;
    trim.Argv = {paktrim.string(), "1", copy.string()};
    trim.Stdout = (logs / "paktrim.out").string();
    trim.Stderr = (logs / "paktrim.err").string();
    Command cp;
    cp.Argv = {"cp", inbound.Largest, (scratch / "copy.pkt").string()};
    cp.Stderr = (logs / "cp.err").string();
    const Series ours = Measure(trim, repetitions, ExitZero, fresh_copy);
    const Series reference = Measure(cp, repetitions, ExitZero, empty_scratch);
    PrintLine("paktrim, largest packet", ours, "cp", reference, inbound.LargestBytes);
    fs::remove_all(scratch, error);
  }

  // One text of 200 MB among small messages: each tool judges, moves, lists and trims the
  // packet in the memory a small one takes.
  {
    const fs::path long_dir = corpus / "long";
    const fs::path packet = long_dir / "0000beef.pkt";
    const uint64_t bytes = WriteLongTextPacket(packet);
    const fs::path copy = scratch / "0000beef.pkt";
    auto fresh_copy = [&] {
      fs::remove_all(scratch, error);
      fs::create_directories(scratch, error);
      fs::copy_file(packet, copy, error);
    };
    auto empty_scratch = [&] {
      fs::remove_all(scratch, error);
      fs::create_directories(scratch, error);
    };
    if (bytes == 0) {
      std::printf("The packet of a 200 MB text could not be written to %s.\n", packet.c_str());
    } else {
      std::printf("\nA packet of one text of 200 MB among 100 small messages, %s:\n",
                  Mib(bytes).c_str());
      Command cat;
      cat.Argv = {"cat", packet.string()};
      const Series cat_figures = Measure(cat, repetitions, ExitZero);
      Command cp;
      cp.Argv = {"cp", packet.string(), (scratch / "copy.pkt").string()};
      const Series cp_figures = Measure(cp, repetitions, ExitZero, empty_scratch);
      if (have_sift) {
        std::string config = ReadWhole(corpus / "sift-all.cfg");
        const size_t at = config.find("PACKETS=");
        config.replace(at, config.find('\n', at) - at, "PACKETS=" + packet.string());
        std::ofstream(corpus / "sift-long.cfg") << config;
        Command sift;
        sift.Argv = {paksift.string(), (corpus / "sift-long.cfg").string()};
        Command grep;
        grep.Argv = {"grep",         "-c", "-F", "-i", "-f", (corpus / "grep-10.txt").string(),
                     packet.string()};
        grep.CLocale = true;
        PrintLine("paksift, all checks + 10", Measure(sift, repetitions, SiftExit), "grep",
                  Measure(grep, repetitions, GrepExit), bytes);
        std::ofstream(corpus / "sift-long-move.cfg")
            << "STOPMESSAGE\nSUBJECT=free money\nLOGLEVEL=1\nSCREENLEVEL=0\nPACKETS="
            << copy.string() << "\n";
        Command move;
        move.Argv = {paksift.string(), (corpus / "sift-long-move.cfg").string()};
        PrintLine("paksift, moving the spam out", Measure(move, repetitions, SiftExit, fresh_copy),
                  "cp", cp_figures, bytes);
      }
      Command view;
      view.Argv = {pakview.string(), packet.string()};
      PrintLine("pakview", Measure(view, repetitions, ExitZero), "cat", cat_figures, bytes);
      Command trim;
      trim.Argv = {paktrim.string(), "1", copy.string()};
      PrintLine("paktrim 1", Measure(trim, repetitions, ExitZero, fresh_copy), "cp", cp_figures,
                bytes);
      fs::remove_all(scratch, error);
    }
  }

  std::printf(
      "\nNotes: paksift folds the accented letters of code page 437, grep -i under "
      "LC_ALL=C only ASCII ones.\n"
      "       paktrim reads every message of the packet to copy it by messages, and "
      "renames twice; cp copies the bytes.\n");
  if (have_sift) std::printf("       The logs of the warm-up runs are in %s.\n", logs.c_str());
  return 0;
}
