#pragma once

namespace pak {

// What becomes of a packet once its messages are judged: the verdict that paksift decides
// (DecidePacketAction) and carries out on a bare packet (scanner/rename_move.h) or on a
// packet inside a bundle as the bundle is unpacked (unpack.h).
enum class PacketAction {
  kKeep,     // left as it is (inside a bundle: unpacked as it is, under its own name)
  kRename,   // renamed as a whole to the configured extension (P.SFT)
  kMoveOut,  // its StopMessage messages go into a packet of their own (P.SFT)
};

}  // namespace pak
