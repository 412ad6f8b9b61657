#include "inbound/packet_copy.h"

#include <memory>

#include "packet/packet_file.h"

namespace pak {
namespace {

// The outcome when copying into out failed; a failure to read the source, which also ends
// a copy, is told apart.
CopyOutcome CopyFailed(const BufferedStream& source, const BufferedStream& out, uint32_t messages) {
  CopyOutcome outcome;
  outcome.Messages = messages;
  if (!out.WriteStatus().Ok()) {
    outcome.Result = CopyOutcome::kWriteFailed;
    outcome.Error = out.WriteStatus();
    outcome.Failed = &out;
  } else {
    outcome.Result = CopyOutcome::kReadFailed;
    // A source that gave fewer bytes than it held a moment ago failed without a reason.
    outcome.Error =
        source.ReadStatus().Ok() ? platform::Status::Error(0, source.Path()) : source.ReadStatus();
  }
  return outcome;
}

}  // namespace

CopyOutcome SplitPacket(BufferedStream& source, const std::function<bool(uint32_t)>& select,
                        BufferedStream& kept, BufferedStream* moved,
                        const std::function<bool()>& stop) {
  PacketFile packet(source);
  if (!packet.Open()) {
    CopyOutcome outcome;
    outcome.Result = CopyOutcome::kNoPacket;
    outcome.Error = source.OpenStatus().Ok() ? source.ReadStatus() : source.OpenStatus();
    return outcome;
  }
  // Copies n bytes from where the source stands into one copy.
  auto copy = [&source](BufferedStream& out, uint64_t from, uint64_t n) {
    source.Seek(from);
    return out.CopyFrom(source, n);
  };
  const uint64_t header_end = source.Position();
  if (!copy(kept, 0, header_end)) return CopyFailed(source, kept, 0);
  if (moved && !copy(*moved, 0, header_end)) return CopyFailed(source, *moved, 0);

  uint32_t number = 0;
  // Where the record after the last message read begins: in the end, the packet's tail.
  uint64_t start = header_end;
  for (;; start = source.Position()) {
    if (stop && stop()) {
      CopyOutcome outcome;
      outcome.Result = CopyOutcome::kStopped;
      outcome.Messages = number;
      return outcome;
    }
    std::unique_ptr<PacketMessage> message = packet.NextMessage();
    if (!message) break;
    ++number;
    const uint64_t end = source.Position();
    const bool selected = select(number);
    if (selected && !moved) continue;
    BufferedStream& out = selected ? *moved : kept;
    if (!copy(out, start, end - start)) return CopyFailed(source, out, number);
  }
  // The tail, from the record that ended the packet on (its terminator, or the damaged
  // record and all after it), stays in the packet it was in, unchanged. The moved messages
  // end with a terminator of their own: no byte is ever in both copies.
  source.Reset();
  const uint64_t size = source.Size();
  if (!source.ReadStatus().Ok() || size < start) return CopyFailed(source, kept, number);
  if (moved) {
    static constexpr uint8_t kTerminator[2] = {0, 0};
    moved->Write(kTerminator, sizeof kTerminator);
    if (moved->Failed()) return CopyFailed(source, *moved, number);
  }
  if (!copy(kept, start, size - start)) return CopyFailed(source, kept, number);
  if (!source.ReadStatus().Ok()) return CopyFailed(source, kept, number);
  CopyOutcome outcome;
  outcome.Messages = number;
  return outcome;
}

}  // namespace pak
