#pragma once

// Unpacking a bundle that holds bad mail into its own directory, so that whatever happens
// every message stays in exactly one file that a tosser takes, or in a file of bad mail:
// the packets are written under hidden work names first, the bundle leaves the tosser's
// reach in one rename, and only then do the packets get their names. unpack.cpp explains
// the states; RecoverUnpacks finishes or undoes an unpacking that was cut short.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inbound/packet_action.h"
#include "inbound/packet_lock.h"
#include "inbound/recovery.h"
#include "util/text.h"

namespace pak {

// What becomes of one packet of a bundle that is unpacked. Every packet of the bundle has
// one, in the order of the bundle's entries.
struct UnpackPlan {
  uint32_t Entry = 0;  // the entry's index in the bundle, from 0
  std::string Name;    // its plain packet name (bundle.h)
  std::string Shown;   // "BUNDLE:ENTRY", for lines
  // kKeep: unpacked as it is, under its own name (or a free numbered one); kRename: unpacked
  // as it is, under the name a renamed packet gets (P.SFT); kMoveOut: its messages Moves go
  // into P.SFT, the others into P.PKT.
  PacketAction Verdict = PacketAction::kKeep;
  std::vector<uint32_t> Moves;  // kMoveOut: message numbers from 1, ascending
};

// One file an unpacking made.
struct UnpackedFile {
  size_t Plan = 0;  // the plan it belongs to
  enum Role { kPacket, kRenamed, kMovedOut } Kind = kPacket;
  std::string Path;  // its visible name, or its work name when it could not get one
  bool Published = false;
  std::string Failure;  // why it kept its work name (the next run gives it a name)
};

struct UnpackOutcome {
  enum Kind {
    kUnpacked,     // the bundle is out of the tosser's reach; Files are its packets
    kNotUnpacked,  // nothing was changed; Error says why
    kChanged,      // the bundle is no longer the file that was read, or was removed
  };
  Kind Result = kNotUnpacked;
  std::string Error;
  std::vector<UnpackedFile> Files;
  std::string KeptAs;        // kUnpacked: the bundle's name now
  bool KeptVisible = false;  // KeptAs is BUNDLE.SIFTED (or numbered); else its work name
  std::string KeptFailure;   // why not
  // kUnpacked: the first flush of the directory past the commit point that failed
  // (FlushAfterStep, rewrite.h).
  platform::Status Unflushed;
};

// Unpacks the bundle, which the caller holds locked since it was judged, as the plans say;
// extension is the one bad packets are renamed to. Packets of more than kMaxUnpackedBundle
// in all are not unpacked. stop is asked between blocks
// until the commit point; when it says true, the unpacking is undone.
UnpackOutcome UnpackBundle(const LockedPacket& bundle, const std::vector<UnpackPlan>& plans,
                           const Text& extension, const std::function<bool()>& stop);

// What UnpackBundle would make of the bundle at path now, for a dry run: the files with the
// names they would get and the bundle's kept name. Nothing is read or written.
UnpackOutcome PlanUnpack(const std::string& bundle, const std::vector<UnpackPlan>& plans,
                         const Text& extension);

// The name a bundle gets once it has been unpacked: the first free one of BUNDLE.SIFTED,
// BUNDLE.SIFTED1, ... BUNDLE.SIFTED998; empty when all are taken. (Exposed for tests.)
std::string FreeKeptName(const std::string& directory, const std::string& key);
// The free numbered names of an unpacked file whose first choice is taken: for a packet
// "P.PKT", "P-1.PKT" to "P-998.PKT"; for a renamed packet or moved messages "P.SFT", the
// numbered extensions a renamed packet gets (SF1 ... 998). n from 0, below kMaxNames.
std::string NumberedName(const std::string& first, int n);

// Resolves every unpacking cut short in directory (empty or ending in a separator): one
// that passed its commit point is finished (its packets get their names, the bundle its
// kept name), one that did not is undone (its work files are removed). Unpackings whose
// bundle a live process holds are left alone. With dry_run, only says what it would do
// ("Would recover ..."). Gives the number of unpackings whose recovery failed
// (RecoverDirectory, recovery.h).
int RecoverUnpacks(const std::string& directory, const RecoveryReport& report,
                   bool dry_run = false);

}  // namespace pak
