#include "scanner/packet_scan.h"

#include <algorithm>
#include <memory>

#include "packet/listing.h"
#include "packet/packet_file.h"
#include "platform/signals.h"
#include "platform/text_out.h"
#include "scanner/checks.h"
#include "util/text.h"

namespace pak {
namespace {

constexpr size_t kStreamBuffer = 64 * 1024;

}  // namespace

bool RunMustStop() { return platform::InterruptSignal() != 0 || platform::OutputFailure() != 0; }

Action JudgeMessage(ScanRun& run, CheckContext& context) {
  Configuration& config = run.Config;
  const ScanSettings& s = config.Settings;
  Log& log = run.Logger;
  PacketMessage& m = *context.Message;
  if (s.OriginNeeded) ParseOrigin(context, log);
  Action verdict = NoAction;
  auto hit = config.Search.FirstMatch(config.HitLists, m);
  if (hit.Item) {
    ReportMessage(log, context, Text("found ") + hit.Item->Pattern.value_or(Text()));
    verdict = hit.Level;
  }
  auto combine = [&verdict](Action level) { verdict = std::max(verdict, level); };
  if (s.DateCheckOn) combine(CheckDate(context, config, log));
  if (s.OneOriginLevel > 0) combine(CheckExtraOrigin(context, config, log));
  if (s.OnePathLevel > 0) combine(CheckExtraPath(context, config, log));
  if (s.WrongMsgIdLevel > 0) combine(CheckMsgId(context, config, log));
  if (s.PathCheckOn) combine(CheckPath(context, config, log));
  if (s.KnownUserCheckOn) combine(CheckPacketOrigin(context, config, log));
  return verdict;
}

namespace {

void ListBadMessage(Log& log, PacketMessage& m) {
  if (platform::TextOut* stream = log.LogStream()) {
    ListMessage(*stream, log.LogStamp(6), m);
  }
  ListMessage(log.Screen(), log.LogStamp(6), m);
}

}  // namespace

PacketScanResult CheckPacket(ScanRun& run, const std::string& path, MoveList& moves) {
  BufferedStream stream(path, StreamMode::kRead, kStreamBuffer);
  return CheckPacket(run, stream, path, moves);
}

PacketScanResult CheckPacket(ScanRun& run, BufferedStream& stream, const std::string& path,
                             MoveList& moves) {
  Configuration& config = run.Config;
  Log& log = run.Logger;
  PacketScanResult result;
  PacketFile packet(stream);
  const std::string shown = CaretNotation(path);
  if (!packet.Open()) {
    const platform::Status& why = stream.OpenStatus().Ok() ? stream.ReadStatus() : stream.OpenStatus();
    log.WriteLog(1, "Unable to open " + shown + (why.Ok() ? "" : ": " + why.Reason()));
    return result;
  }
  NetNode origin{packet.OrigNet(), packet.OrigNode()};
  result.OriginText = FormatNetNode(origin).Sub(1, 12);
  const std::string from = " from " + result.OriginText.Str();
  if (InList(config.IgnorePktFromList, origin)) {
    log.WriteLog(3, "Ignored packet " + shown + from);
    return result;
  }
  log.WriteLog(3, "Checking packet " + shown + from);

  uint32_t dumped = 0;
  for (;;) {
    if (RunMustStop()) {
      result.Interrupted = true;
      break;
    }
    std::unique_ptr<PacketMessage> message = packet.NextMessage();
    if (!message) break;
    ++result.MessageCount;
    CheckContext context;
    context.MessageNumber = result.MessageCount;
    context.Message = message.get();
    context.PacketOrigin = origin;
    Action verdict = JudgeMessage(run, context);
    if (verdict >= LogOnly) {
      run.Totals.AnyMessageFlagged = true;
      if (++dumped <= static_cast<uint32_t>(std::max<int16_t>(config.Settings.LogBadMsg, 0))) {
        ListBadMessage(log, *message);
      }
    }
    if (verdict >= StopPacket) ++result.BadCount;
    if (verdict == StopMessage) moves.push_back(result.MessageCount);
  }
  // An interrupted scan has not come to the end: nothing is known of bytes not read.
  if (uint64_t not_read = result.Interrupted ? 0 : packet.BytesNotRead()) {
    log.WriteLog(1, std::to_string(not_read) + " bytes not read in " + shown);
  }
  if (result.MessageCount > 0) {
    result.BadPercentage = result.BadCount * 100.0 / result.MessageCount;
  }
  run.Totals.MessagesChecked += static_cast<int32_t>(result.MessageCount);
  run.Totals.BadMessagesFound += static_cast<int32_t>(result.BadCount);
  return result;
}

PacketAction DecidePacketAction(const PacketScanResult& result, size_t moves, int16_t count,
                                int16_t percent) {
  bool bad = static_cast<double>(percent) < result.BadPercentage ||
             static_cast<int64_t>(result.BadCount) > count;
  if (!bad) return PacketAction::Keep;
  if (moves < result.BadCount || moves == result.MessageCount) return PacketAction::Rename;
  return moves > 0 ? PacketAction::MoveOut : PacketAction::Keep;
}

}  // namespace pak
