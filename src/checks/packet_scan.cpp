#include "checks/packet_scan.h"

#include <algorithm>
#include <memory>

#include "checks/checks.h"
#include "packet/packet_file.h"
#include "platform/signals.h"
#include "util/text.h"

namespace pak {

Action JudgeMessage(const Configuration& config, ScanReport& log, CheckContext& context) {
  const ScanSettings& s = config.Settings;
  PacketMessage& m = *context.Message;
  if (s.OriginNeeded) ParseOrigin(context, log);
  Action verdict = kNoAction;
  FieldSet part = 0;
  auto hit = config.Search.FirstMatch(config.HitLists, m, &part);
  if (hit.Item) {
    ReportMessage(log, context, Text("found ") + hit.Item->Pattern.value_or(Text()),
                  FindingSource{&hit.Item->Line, "", PartName(part), hit.Level});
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

PacketScanResult CheckPacket(const Configuration& config, ScanReport& log, const std::string& path,
                             bool keep_findings) {
  BufferedStream stream(path, StreamMode::kRead, kStreamBufferSize);
  return CheckPacket(config, log, stream, path, keep_findings);
}

PacketScanResult CheckPacket(const Configuration& config, ScanReport& log, BufferedStream& stream,
                             const std::string& path, bool keep_findings,
                             const TextOptions& texts) {
  PacketScanResult result;
  // Each message is judged before the next is read: its text can stay in the stream's buffer.
  TextOptions borrowing = texts;
  borrowing.Borrow = true;
  PacketFile packet(stream, borrowing);
  const std::string shown = CaretNotation(path);
  if (!packet.Open()) {
    log.WriteLog(1, "Unable to open " + shown + ": " + packet.WhyNotOpened(&result.Unreadable));
    return result;
  }
  const PacketAddress origin = packet.Addresses().Origin;
  result.OriginText = Text(FormatPacketAddress(origin));
  const std::string from = " from " + result.OriginText.Str();
  if (InList(config.IgnorePktFromList, origin)) {
    log.WriteLog(3, "Ignored packet " + shown + from);
    return result;
  }
  log.WriteLog(3, "Checking packet " + shown + from);

  uint32_t dumped = 0;
  // One message, read again and again: the usual text needs no allocation of its own.
  PacketMessage message;
  for (;;) {
    if (platform::StopRequested()) {
      result.Interrupted = true;
      break;
    }
    const uint64_t start = stream.Position();
    if (!packet.ReadMessage(message)) break;
    if (!message.Body.Error().Ok()) {
      // A long text that could not be copied aside cannot be judged: the packet is read
      // no further, as when its stream fails.
      log.WriteLog(1, "Unable to read " + shown + message.Body.Error().Because());
      stream.Fail(message.Body.Error());
      result.Unreadable = true;
      break;
    }
    ++result.MessageCount;
    CheckContext context;
    context.MessageNumber = result.MessageCount;
    context.Offset = start;
    context.Message = &message;
    if (keep_findings) context.Findings = &result.Findings;
    context.PacketOrigin = origin;
    Action verdict = JudgeMessage(config, log, context);
    if (!message.Body.Error().Ok()) {
      // Nor one that could not be read again: its verdict may rest on zeros.
      log.WriteLog(1, "Unable to read " + shown + message.Body.Error().Because());
      stream.Fail(message.Body.Error());
      --result.MessageCount;
      result.Unreadable = true;
      break;
    }
    if (verdict >= kLogOnly) {
      result.AnyFlagged = true;
      if (++dumped <= static_cast<uint32_t>(std::max<int16_t>(config.Settings.LogBadMsg, 0))) {
        log.ListBadMessage(message, start);
      }
    }
    if (verdict >= kStopPacket) ++result.BadCount;
    if (verdict == kStopMessage) result.Moves.push_back(result.MessageCount);
  }
  // An interrupted scan has not come to the end: nothing is known of bytes not read.
  if (uint64_t not_read = result.Interrupted ? 0 : packet.BytesNotRead()) {
    log.WriteLog(1, std::to_string(not_read) + " bytes not read in " + shown);
  }
  if (result.MessageCount > 0) {
    result.BadPercentage = result.BadCount * 100.0 / result.MessageCount;
  }
  return result;
}

PacketAction DecidePacketAction(const PacketScanResult& result, int16_t count, int16_t percent) {
  const size_t moves = result.Moves.size();
  bool bad = static_cast<double>(percent) < result.BadPercentage ||
             static_cast<int64_t>(result.BadCount) > count;
  if (!bad) return PacketAction::kKeep;
  if (moves < result.BadCount || moves == result.MessageCount) return PacketAction::kRename;
  return moves > 0 ? PacketAction::kMoveOut : PacketAction::kKeep;
}

}  // namespace pak
