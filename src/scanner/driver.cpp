#include "scanner/driver.h"

#include "scanner/config.h"
#include "scanner/packet_scan.h"
#include "scanner/rename_move.h"
#include "util/dates.h"
#include "util/file_set.h"
#include "util/words.h"
#include "version.h"

namespace pak {
namespace {

constexpr int kVersionMajor = kPaksiftVersionMajor;
constexpr int kVersionMinor = kPaksiftVersionMinor;

void ScanPacketFile(ScanRun& run, const std::string& path) {
  ++run.Totals.PacketsChecked;
  MoveList moves;
  PacketScanResult result = CheckPacket(run, path, moves);
  if (result.BadCount > 0) {
    run.Logger.WriteLog(2, path + " from " + result.OriginText.Str() + " has " +
                               std::to_string(result.BadCount) + " (" +
                               RealToText(result.BadPercentage, 2, 0).Str() + "%) bad msgs");
  }
  const ScanSettings& s = run.Config.Settings;
  switch (DecidePacketAction(result, moves.size(), s.Count, s.Percent)) {
    case PacketAction::Rename:
      RenamePacket(run, path);
      ++run.Totals.RenamesAttempted;
      break;
    case PacketAction::MoveOut:
      MoveBadMessages(run, path, moves);
      ++run.Totals.PacketsMovedFrom;
      run.Totals.MessagesMoved += static_cast<int32_t>(moves.size());
      break;
    case PacketAction::Keep:
      break;
  }
  run.Logger.Flush();
}

void ScanFileSet(ScanRun& run, const std::string& file_set) {
  run.Logger.WriteLog(4, "Packet fileset " + file_set);
  WalkFileSet(file_set, 0, 0, false,
              [&run](const std::string& prefix, const platform::DirectoryEntry& entry) {
                ScanPacketFile(run, prefix + entry.Name);
              });
}

void WriteTotals(ScanRun& run) {
  const RunTotals& t = run.Totals;
  Log& log = run.Logger;
  auto n = [](int32_t v) { return std::to_string(v); };
  log.WriteLog(2, "Checked " + n(t.MessagesChecked) + " messages in " + n(t.PacketsChecked) +
                      " packets.");
  log.WriteLog(2, "Found " + n(t.BadMessagesFound) + " bad messages and attempted " +
                      n(t.RenamesAttempted) + " renames.");
  log.WriteLog(2, "Moved " + n(t.MessagesMoved) + " messages out of " + n(t.PacketsMovedFrom) +
                      " packets.");
  if (t.RenameAttemptsFailed > 0) log.WriteLog(1, n(t.RenameAttemptsFailed) + " rename attempts failed!");
  if (t.PacketsNotRenamed > 0) {
    log.WriteLog(1, n(t.PacketsNotRenamed) + " packets couldn't be renamed at all!");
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

int ExitCode(const RunTotals& t) {
  if (t.PacketsNotRenamed > 0) return 5;
  if (t.RenameAttemptsFailed > 0) return 4;
  if (t.RenamesAttempted > 0) return 3;
  if (t.PacketsMovedFrom > 0) return 2;
  return t.AnyMessageFlagged ? 1 : 0;
}

}  // namespace

int RunSift(const std::vector<std::string>& args, platform::TextOut& out,
            platform::TextOut& screen) {
  const int32_t start = SecondsNow();
  Log log(out, screen);
  Configuration config;
  RunTotals totals;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    if (args[0] == "--help") {
      ShowSyntax(config, log, &out);
    } else {
      out.WriteLine("paksift " + std::to_string(kVersionMajor) + "." +
                    std::to_string(kVersionMinor));
    }
    return 0;
  }
  screen.WriteLine("PAKSIFT" + std::string(kVersionMajor < 10 ? " " : "") +
                   std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
                   " - search PKT files for undesirable messages");

  ConfigResult read = ReadConfiguration(args, config, log);
  if (read.Result != ConfigResult::kOk) {
    if (read.Result == ConfigResult::kAbort) {
      log.WriteLog(1, "Aborting: " + read.Message);
      screen.WriteLine(read.Message);
    }
    ShowSyntax(config, log);
    log.Flush();
    return 99;
  }

  ScanRun run{config, log, totals};
  totals.AnyMessageFlagged = false;
  for (const std::string& file_set : config.PacketFileSets) ScanFileSet(run, file_set);
  WriteTotals(run);
  WriteRunTime(log, start, SecondsNow());
  log.Close();
  return ExitCode(totals);
}

}  // namespace pak
