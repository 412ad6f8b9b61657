#include "scanner/driver.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/zip_inflate.h"
#include "checks/packet_scan.h"
#include "config/config.h"
#include "inbound/packet_lock.h"
#include "inbound/recovery.h"
#include "inbound/unpack.h"
#include "inbound/work_names.h"
#include "platform/directory.h"
#include "platform/signals.h"
#include "scanner/bundle_scan.h"
#include "scanner/finding_report.h"
#include "scanner/parallel_scan.h"
#include "scanner/rename_move.h"
#include "scanner/totals.h"
#include "util/command_line.h"
#include "util/dates.h"
#include "util/exit_code.h"
#include "util/file_set.h"
#include "util/numbers.h"
#include "util/text.h"
#include "version.h"

namespace pak {
namespace {

constexpr int kVersionMajor = kPaksiftVersionMajor;
constexpr int kVersionMinor = kPaksiftVersionMinor;

// What the walk over the file sets keeps between packets.
struct Walk {
  Walk(const Configuration& config, Log& logger, RunTotals& totals, int jobs, bool dry_run,
       FindingReport* report)
      : Config(config),
        Logger(logger),
        Totals(totals),
        Jobs(jobs),
        DryRun(dry_run),
        Report(report) {}

  const Configuration& Config;
  Log& Logger;
  RunTotals& Totals;
  int Jobs;                              // threads that judge packets; 1: the calling thread alone
  bool DryRun;                           // say what would be done, change nothing
  FindingReport* Report;                 // the report of findings, when one is written
  std::string LastDone;                  // the last packet whose verdict was carried out
  std::set<std::string> OwnOutputsTold;  // file sets whose skipped own files were told
  // The files the listings of the file sets gave and those the run wrote, by SeenKey: what a
  // listing at the end of the run gives besides them arrived meanwhile.
  std::set<std::string> Seen;
  std::set<std::string> Listed;                      // the file sets whose directory could be read
  std::map<std::string, std::string> DirectoryKeys;  // directory as written -> its identity
};

// The key of a file in Walk::Seen: its directory's identity and its name, so that two
// spellings of one directory ("in/" and "/var/spool/fido/in/") give the same key. A directory
// whose identity cannot be had (it went away) is keyed by its name.
std::string SeenKey(Walk& walk, const std::string& path) {
  const std::string directory(platform::DirectoryPart(path));
  auto [at, added] = walk.DirectoryKeys.try_emplace(directory);
  if (added) {
    platform::FileIdentity identity;
    at->second = platform::Identify(directory.empty() ? "." : directory, &identity).Ok()
                     ? std::to_string(identity.Device) + ":" + std::to_string(identity.Inode)
                     : directory;
  }
  return at->second + "/" + std::string(platform::NamePart(path));
}

// Whether the file of a job was locked for its scan; the lines of one that was not. what
// is "Packet" or "Bundle".
bool WasLocked(Walk& walk, const PacketJob& job, const std::string& what) {
  if (job.Locked == LockedPacket::kLocked) return true;
  Log& log = walk.Logger;
  const std::string shown = CaretNotation(job.Path);
  switch (job.Locked) {
    case LockedPacket::kLocked:
      return true;
    case LockedPacket::kInUse:
      log.WriteLog(1, what + " " + shown + " is in use, skipped");
      return false;
    case LockedPacket::kGone:
      log.WriteLog(3, what + " " + shown + " is gone, skipped");
      return false;
    case LockedPacket::kFailed:
      log.WriteLog(1, "Unable to open " + CaretNotation(job.Packet.Error().Message()));
      walk.LastDone = job.Path;
      return false;
  }
  return false;
}

// Whether the file of a job was still what was locked when its reading ended; the line of
// one that was not, which is left for the next run. what is "Packet" or "Bundle".
bool JudgedWhole(Walk& walk, const PacketJob& job, const std::string& what) {
  if (job.Change == LockedPacket::kUnchanged) return true;
  const std::string shown = what + " " + CaretNotation(job.Path);
  switch (job.Change) {
    case LockedPacket::kUnchanged:
      return true;
    case LockedPacket::kRemoved:
      walk.Logger.WriteLog(3, shown + " is gone, skipped");
      return false;
    case LockedPacket::kGrown:
      walk.Logger.WriteLog(1, shown + " is still growing, left for the next run");
      return false;
    case LockedPacket::kReplaced:
    case LockedPacket::kUnknown:
      walk.Logger.WriteLog(1, shown + " changed while it was read, left for the next run");
      return false;
  }
  return false;
}

// What follows the scan of a packet, on the calling thread: the packet's totals, its
// bad-messages line and its verdict.
void FinishPacket(Walk& walk, PacketJob& job) {
  Log& log = walk.Logger;
  RunTotals& totals = walk.Totals;
  const PacketScanResult& result = job.Result;
  CountLock(totals, job.Locked);
  if (job.Locked == LockedPacket::kFailed) {
    // Judged as a packet without messages, as one too short to be a packet is: kept, or
    // renamed when a threshold below 0 makes every packet bad.
    log.WriteLog(1, "Unable to open " + CaretNotation(job.Packet.Error().Message()));
  } else if (!WasLocked(walk, job, "Packet")) {
    return;
  } else if (!result.Interrupted) {
    CountChange(totals, job.Change);
    if (!JudgedWhole(walk, job, "Packet")) return;
  }
  CountJudged(totals, result);
  PacketOutcome outcome;
  outcome.DryRun = walk.DryRun;
  if (result.Interrupted) {
    outcome.Result = PacketOutcome::kInterrupted;
    if (walk.Report) walk.Report->Write(job.Path, result.Findings, outcome);
    return;
  }
  ReportBadCount(log, CaretNotation(job.Path), result);
  const ScanSettings& s = walk.Config.Settings;
  switch (DecidePacketAction(result, s.Count, s.Percent)) {
    case PacketAction::kRename: {
      const RenameOutcome renamed = RenamePacket(job.Packet, s.Extension, log, walk.DryRun);
      CountRename(totals, renamed);
      outcome.Name = renamed.Name;
      outcome.Result = outcome.Name.empty() ? PacketOutcome::kNotRenamed : PacketOutcome::kRenamed;
      break;
    }
    case PacketAction::kMoveOut: {
      const MoveOutcome moved =
          MoveBadMessages(job.Packet, result.Moves, s.Extension, log, walk.DryRun);
      CountMove(totals, moved);
      outcome.Name = moved.Name;
      outcome.Moves = &result.Moves;
      outcome.Result = outcome.Name.empty() ? PacketOutcome::kNotMoved : PacketOutcome::kMovedOut;
      break;
    }
    case PacketAction::kKeep:
      break;
  }
  if (walk.Report) walk.Report->Write(job.Path, result.Findings, outcome);
  walk.LastDone = job.Path;
  log.Flush();
}

// What follows the judging of a bundle, on the calling thread.
void FinishBundleJob(Walk& walk, PacketJob& job) {
  CountLock(walk.Totals, job.Locked);
  if (!WasLocked(walk, job, "Bundle")) return;
  if (!job.Bundle->Interrupted) {
    CountChange(walk.Totals, job.Change);
    if (!JudgedWhole(walk, job, "Bundle")) return;
  }
  const BundleOutcome done = FinishBundle(walk.Config, walk.Logger, job, walk.DryRun, walk.Report);
  CountBundle(walk.Totals, *job.Bundle, done);
  // The packets of an unpacking were judged inside the bundle: no arrivals.
  for (const UnpackedFile& file : done.Unpacked.Files) walk.Seen.insert(SeenKey(walk, file.Path));
  if (!job.Bundle->Interrupted) walk.LastDone = job.Path;
  walk.Logger.Flush();
}

// Scans the packets (or bundles) of a file set in the order of its listing: on the calling
// thread alone, or judged on several threads and finished one after the other on the
// calling thread.
void ScanPackets(Walk& walk, const std::vector<std::string>& paths, bool bundles) {
  const Configuration& config = walk.Config;
  const bool keep_findings = walk.Report != nullptr;
  const Judge judge = [&config, bundles, keep_findings](ScanReport& report, PacketJob& job,
                                                        size_t buffer_size) {
    // Once the run must stop, no file is taken up: nothing more is announced.
    if (platform::StopRequested()) {
      job.Skipped = true;
    } else if (bundles) {
      JudgeBundle(config, job, keep_findings);
    } else {
      JudgePacket(config, report, job, buffer_size, keep_findings);
    }
    // Whether the file stayed as it was locked while it was read: looked at as the reading
    // ends, by the thread that read it.
    const bool interrupted =
        bundles ? job.Bundle && job.Bundle->Interrupted : job.Result.Interrupted;
    if (job.Locked == LockedPacket::kLocked && !interrupted) job.Change = job.Packet.Compare();
  };
  auto finish = [&walk, bundles](PacketJob& job) {
    if (job.Skipped) {
      return;
    } else if (bundles) {
      FinishBundleJob(walk, job);
    } else {
      FinishPacket(walk, job);
    }
  };
  // The fewer threads, the larger the members each may inflate whole.
  if (bundles) SetMemberThreads(walk.Jobs);
  // The packets of one bundle may be judged on several threads.
  if (walk.Jobs > 1 && (paths.size() > 1 || bundles)) {
    ScanInParallel(paths, walk.Jobs, walk.Logger, judge, finish, bundles);
    return;
  }
  for (const std::string& path : paths) {
    if (platform::StopRequested()) return;
    PacketJob job(path, walk.Logger);
    judge(walk.Logger, job, kStreamBufferSize);
    WriteJobLines(job, walk.Logger);  // a bundle's
    finish(job);
  }
}

// The files of a file set, sorted by name, into *paths; those that this program wrote or kept
// (IsOwnOutput, with the extension of renamed packets) into *own, as they are never taken as
// new input; those whose names hold a "\\", which no path of the programs can name
// (SearchDirectory), into *unnamable. A set of bundles that names a directory alone ("in/")
// stands for every ARCmail bundle in it: each day's pattern (*.mo? ... *.su?).
platform::Status FilesOf(const std::string& file_set, bool bundles, const Text& extension,
                         std::vector<std::string>* paths, std::vector<std::string>* own,
                         std::vector<std::string>* unnamable) {
  const std::string directory = FileSetDirectory(file_set);
  std::vector<std::string> sets;
  if (bundles && IsArcmailDirectory(file_set)) {
    for (const char* pattern : kArcmailPatterns) sets.push_back(directory + pattern);
  } else {
    sets.push_back(file_set);
  }
  for (const std::string& set : sets) {
    platform::Status walked = WalkFileSet(
        set, platform::kAttrSystem, 0, false,
        [&](const std::string& prefix, const platform::DirectoryEntry& entry) {
          if ((entry.Attributes & platform::kAttrSystem) == 0) {
            (IsOwnOutput(entry.Name, extension) ? own : paths)->push_back(prefix + entry.Name);
          } else if (entry.Name.find('\\') != std::string::npos) {
            unnamable->push_back(prefix + entry.Name);
          }
        });
    if (!walked.Ok()) return walked;
  }
  if (sets.size() > 1) {
    for (auto* names : {paths, own, unnamable}) std::sort(names->begin(), names->end());
  }
  return platform::Status();
}

// The line of a file set: its name when it holds files; otherwise, in the same line, that its
// directory holds none, or cannot be read, which counts for the exit code. The directory is
// named from the root, so that a relative set read from another directory than meant shows
// at once.
void ReportFileSet(Walk& walk, const std::string& file_set, bool bundles,
                   const platform::Status& walked, bool any) {
  const std::string line = (bundles ? "Bundle fileset " : "Packet fileset ") + file_set;
  if (walked.Ok() && any) {
    walk.Logger.WriteLog(4, line);
    return;
  }
  const std::string directory =
      CaretNotation(platform::AbsoluteDirectory(FileSetDirectory(file_set)));
  if (walked.Ok()) {
    walk.Logger.WriteLog(4, line + (bundles ? ": no bundles in " : ": no packets in ") + directory);
    return;
  }
  walk.Logger.WriteLog(1, line + ": directory " + directory + " cannot be read" + walked.Because());
}

// The files of a file set, each scanned in turn; with try_only, only the file set's line.
void ScanFileSet(Walk& walk, const std::string& file_set, bool bundles, bool try_only = false) {
  const std::string kind = bundles ? "Bundle fileset " : "Packet fileset ";
  std::vector<std::string> paths, own, unnamable;
  const platform::Status walked =
      FilesOf(file_set, bundles, walk.Config.Settings.Extension, &paths, &own, &unnamable);
  CountFileSet(walk.Totals, walked, unnamable.size());
  ReportFileSet(walk, file_set, bundles, walked, !paths.empty());
  if (walked.Ok()) walk.Listed.insert(file_set);
  for (const auto* names : {&paths, &unnamable}) {
    for (const std::string& path : *names) walk.Seen.insert(SeenKey(walk, path));
  }
  // A stranger's name may hold a "\\": such a file cannot be opened here, and is left for
  // the sysop, never for the tosser.
  for (const std::string& path : unnamable) {
    walk.Logger.WriteLog(1, "File " + CaretNotation(path) +
                                " cannot be opened by its name, which holds a \"\\\": not judged");
  }
  if (!own.empty() && walk.OwnOutputsTold.insert(kind + file_set).second) {
    walk.Logger.WriteLog(3, kind + file_set + ": skipped " + std::to_string(own.size()) +
                                " files paksift wrote or kept, such as " + CaretNotation(own[0]));
  }
  // A log that cannot take the lines so far stops the run before a packet changes.
  walk.Logger.Flush();
  if (platform::StopRequested() || try_only) return;
  ScanPackets(walk, paths, bundles);
}

// Lists every file set again once all were scanned. A file that no listing gave before and
// that the run did not write arrived during the run: it was not judged, and a tosser that
// lists the directory next would take it, so it is named and counted as not judged (the next
// run judges it). Judging it now would only move the instant after which a file is missed.
void FindArrivals(Walk& walk) {
  int arrived = 0;
  for (const auto* file_sets : {&walk.Config.PacketFileSets, &walk.Config.BundleFileSets}) {
    const bool bundles = file_sets == &walk.Config.BundleFileSets;
    for (const std::string& file_set : *file_sets) {
      // One that could not be read was counted when it was listed.
      if (walk.Listed.count(file_set) == 0) continue;
      std::vector<std::string> paths, own, unnamable;
      const platform::Status walked =
          FilesOf(file_set, bundles, walk.Config.Settings.Extension, &paths, &own, &unnamable);
      if (!walked.Ok()) {
        CountFileSet(walk.Totals, walked, 0);
        ReportFileSet(walk, file_set, bundles, walked, false);
        continue;
      }
      for (const auto* names : {&paths, &unnamable}) {
        for (const std::string& path : *names) {
          if (!walk.Seen.insert(SeenKey(walk, path)).second) continue;
          walk.Logger.WriteLog(1, (bundles ? "Bundle " : "Packet ") + CaretNotation(path) +
                                      " arrived during the run, left for the next run");
          ++arrived;
        }
      }
    }
  }
  CountArrivals(walk.Totals, arrived);
}

// Finishes or undoes the changes that an earlier run left half done, in every directory
// that a file set walks, before any packet is read: moves out of packets, trims, and
// unpackings of bundles. Gives the number of changes left unresolved.
int RecoverFileSets(const Configuration& config, Log& log, bool dry_run) {
  int unresolved = 0;
  std::set<std::string> directories;
  for (const auto* file_sets : {&config.PacketFileSets, &config.BundleFileSets}) {
    for (const std::string& file_set : *file_sets) {
      const std::string directory = FileSetDirectory(file_set);
      if (!directories.insert(directory).second) continue;
      auto report = [&log](const std::string& line) { log.WriteLog(1, line); };
      unresolved += RecoverDirectory(directory, report, dry_run);
    }
  }
  return unresolved;
}

void WriteTotals(const RunTotals& t, Log& log) {
  auto n = [](int32_t v) { return std::to_string(v); };
  log.WriteLog(
      2, "Checked " + n(t.MessagesChecked) + " messages in " + n(t.PacketsChecked) + " packets.");
  log.WriteLog(2, "Found " + n(t.BadMessagesFound) + " bad messages and attempted " +
                      n(t.RenamesAttempted) + " renames.");
  log.WriteLog(
      2, "Moved " + n(t.MessagesMoved) + " messages out of " + n(t.PacketsMovedFrom) + " packets.");
  if (t.RenameAttemptsFailed > 0)
    log.WriteLog(1, n(t.RenameAttemptsFailed) + " rename attempts failed!");
  if (t.PacketsNotRenamed > 0) {
    log.WriteLog(1, n(t.PacketsNotRenamed) + " packets couldn't be renamed at all!");
  }
  if (t.FilesNotJudged > 0) {
    log.WriteLog(1, n(t.FilesNotJudged) + " files could not be judged completely!");
  }
  if (t.PacketsNotMoved > 0) {
    log.WriteLog(
        1, n(t.PacketsNotMoved) + " packets still hold bad messages that could not be moved!");
  }
  if (t.ChangesUnresolved > 0) {
    log.WriteLog(1, n(t.ChangesUnresolved) + " interrupted changes are left for the sysop!");
  }
}

void WriteRunTime(Log& log, int32_t start, int32_t end) {
  if (end < start) end += 86400;
  HMS elapsed = ElapsedHMS(end, start);
  std::string text = "Run time: ";
  if (elapsed.Hours > 0) text += std::to_string(elapsed.Hours) + " hr ";
  if (elapsed.Minutes > 0) text += std::to_string(elapsed.Minutes) + " min ";
  text += std::to_string(elapsed.Seconds) + " sec";
  log.WriteLog(2, text);
}

}  // namespace

namespace {

// The options besides the configuration file's name.
struct SiftOptions {
  int Jobs = DefaultJobs();
  bool DryRun = false;  // --dry-run, -n
  bool Check = false;   // --check, -t
  std::string Report;   // --report FILE
  std::string Error;    // why the command line cannot be taken; empty when it can
};

// The numbers of threads --jobs takes, as the lines say it: "1 to 16".
std::string JobsRange() {
  return "1 to " + std::to_string(kMaxJobs);
}

// What --help shows after the syntax screen.
void WriteOptionsHelp(platform::TextOut& out) {
  const std::string lines[] = {
      "",
      "Options:",
      " -t, --check        read the configuration and try its file sets: its echo and every",
      "                    warning on the screen; nothing is scanned, nothing is logged",
      " -n, --dry-run      the whole scan with every line, saying \"Would rename\", \"Would",
      "                    move\" and \"Would recover\": no file changes",
      "     --report FILE  append one JSON object per finding to FILE",
      " -j, --jobs N       judge packets on N threads, " + JobsRange() + " (default: one per core)",
      " -h, --help         this screen;  --version  the version",
      "",
      "Exit codes (the first that applies):",
      " 6  the scan was not complete: a file set's directory or a packet could not be read,",
      "    or a file was in use, still growing or arrived during the run",
      " 5  bad mail is still in the inbound: a rename or a move did not go through, or a",
      "    change an earlier run left half done is kept for the sysop",
      " 4  a new name was taken or failed, and a numbered one was used",
      " 3  a packet (or a bundle) was renamed as a whole",
      " 2  bad messages were moved out of packets",
      " 1  messages were found, but no packet was changed",
      " 0  nothing was found",
      " 99 the command line or the configuration was rejected; nothing was scanned",
      " 128+N  interrupted by signal N;  other: a write to the log failed (its errno)",
  };
  for (const std::string& line : lines) out.WriteLine(line);
}

// Takes the options from args ("--jobs N", "--jobs=N", "-j N", "-jN", "--dry-run", "-n",
// "--check", "-t", "--report FILE", "--report=FILE"); what is left is the configuration
// file's name. "--" ends the options. Error says what cannot be taken: an unknown option, a
// missing or bad value, a second configuration file.
SiftOptions TakeOptions(std::vector<std::string>& args) {
  SiftOptions options;
  std::vector<std::string> rest;
  auto fail = [&options](const std::string& what, std::string_view why) {
    if (options.Error.empty()) options.Error = "paksift: " + what + ": " + std::string(why);
  };
  // The value of an option that takes one: after "=", joined to a short option, or the next
  // argument. False when arg is not that option.
  auto value_of = [&args, &fail](size_t& i, std::string_view name, std::string_view shortcut,
                                 std::string_view needs, std::string* value) {
    const std::string& arg = args[i];
    if (arg == name || (!shortcut.empty() && arg == shortcut)) {
      if (i + 1 == args.size()) {
        fail(arg, needs);
      } else {
        *value = args[++i];
      }
      return true;
    }
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=') {
      *value = arg.substr(name.size() + 1);
      return true;
    }
    if (!shortcut.empty() && arg.size() > shortcut.size() &&
        arg.compare(0, shortcut.size(), shortcut) == 0) {
      *value = arg.substr(shortcut.size());
      return true;
    }
    return false;
  };
  bool more_options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (!more_options || arg.size() < 2 || arg[0] != '-') {
      rest.push_back(arg);
    } else if (arg == "--") {
      more_options = false;
    } else if (arg == "--dry-run" || arg == "-n") {
      options.DryRun = true;
    } else if (arg == "--check" || arg == "-t") {
      options.Check = true;
    } else if (value_of(i, "--report", "", "needs the name of a file", &value)) {
      if (value.empty() && options.Error.empty()) fail(arg, "needs the name of a file");
      options.Report = value;
    } else if (value_of(i, "--jobs", "-j", "needs a number of threads, " + JobsRange(), &value)) {
      int jobs = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
      if (error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
          jobs > kMaxJobs) {
        if (options.Error.empty()) {
          fail(std::string(arg.rfind("--", 0) == 0 ? "--jobs " : "-j ") + value,
               "the number of threads is " + JobsRange());
        }
      }
      options.Jobs = jobs;
    } else {
      fail(arg, "unknown option");
    }
  }
  if (rest.size() > 1) fail(rest[1], "a second configuration file (one is read: " + rest[0] + ")");
  args.swap(rest);
  return options;
}

}  // namespace

int RunSift(const std::vector<std::string>& arguments, platform::TextOut& out,
            platform::TextOut& screen) {
  const int32_t start = SecondsNow();
  Log log(out, screen);
  Configuration config;
  RunTotals totals;
  std::vector<std::string> args = arguments;
  const SiftOptions options = TakeOptions(args);
  switch (AsksForInfo(arguments)) {
    case InfoAsked::kHelp:
      ShowSyntax(config, log, &out);
      WriteOptionsHelp(out);
      return kExitOk;
    case InfoAsked::kVersion:
      out.WriteLine("paksift " + std::to_string(kVersionMajor) + "." +
                    std::to_string(kVersionMinor));
      return kExitOk;
    case InfoAsked::kNone:
      break;
  }
  screen.WriteLine("PAKSIFT" + std::string(kVersionMajor < 10 ? " " : "") +
                   std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
                   " - search PKT files for undesirable messages");

  if (!options.Error.empty()) {
    // A command line that cannot be taken says why in one line, before the syntax screen.
    screen.WriteLine(options.Error);
    ShowSyntax(config, log);
    return kExitRejected;
  }
  log.CheckOnly = options.Check;
  ConfigResult read = ReadConfiguration(args, config, log);
  if (read.Result != ConfigResult::kOk) {
    if (read.Result == ConfigResult::kAbort) {
      log.WriteLog(1, "Aborting: " + read.Message);
      screen.WriteLine(read.Message);
    }
    ShowSyntax(config, log);
    log.Flush();
    return kExitRejected;
  }

  if (options.Check) {
    // What the run would find of its file sets, told as the run tells it.
    Walk walk(config, log, totals, 1, true, nullptr);
    for (const auto* file_sets : {&config.PacketFileSets, &config.BundleFileSets}) {
      for (const std::string& file_set : *file_sets) {
        ScanFileSet(walk, file_set, file_sets == &config.BundleFileSets, true);
      }
    }
    log.Close();
    return ExitCodeOf(totals);
  }
  std::unique_ptr<FindingReport> report;
  if (!options.Report.empty()) {
    if (platform::Status opened = FindingReport::Open(options.Report, &report); !opened.Ok()) {
      const std::string reason = "Unable to open report file " + opened.Message();
      log.WriteLog(1, "Aborting: " + reason);
      screen.WriteLine(reason);
      log.Close();
      return kExitRejected;
    }
  }

  // Once the run must stop (an interrupt, or an output that failed, such as a log over its
  // disk's room), no file changes and no file set is begun.
  log.Flush();
  if (!platform::StopRequested())
    CountRecovery(totals, RecoverFileSets(config, log, options.DryRun));
  Walk walk(config, log, totals, options.Jobs, options.DryRun, report.get());
  for (const auto* file_sets : {&config.PacketFileSets, &config.BundleFileSets}) {
    for (const std::string& file_set : *file_sets) {
      if (platform::StopRequested()) break;
      ScanFileSet(walk, file_set, file_sets == &config.BundleFileSets);
    }
  }
  if (!platform::StopRequested()) FindArrivals(walk);
  const int interrupt = platform::InterruptSignal();
  if (interrupt != 0) {
    log.WriteLog(1, "Run interrupted by " + platform::SignalName(interrupt) +
                        (walk.LastDone.empty() ? " before the first packet"
                                               : " after " + CaretNotation(walk.LastDone)));
  }
  WriteTotals(totals, log);
  WriteRunTime(log, start, SecondsNow());
  log.Close();
  if (report) report->Close();
  return interrupt != 0 ? kExitSignal + interrupt : ExitCodeOf(totals);
}

}  // namespace pak
