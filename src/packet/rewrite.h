#pragma once

// Changing a packet so that, whatever happens, every message ends up in exactly one
// visible packet: the rewritten packet takes the place of the old one in one step, only
// while the old one is still the file that was read, and every file on the way has a name
// from which the next run can tell how far the change came. rewrite.cpp explains the
// design; recovery.h finishes or undoes a change that was cut short.

#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/status.h"

namespace pak {

// The hidden files of a move of messages out of a packet, in the packet's own directory,
// named after the packet so that a later run can pair them with it.
struct MoveWorkNames {
  std::string Keep;  // the packet rewritten without the moved messages
  std::string Out;   // the moved messages, until they take their visible name
  std::string Orig;  // a second name of the packet while it is being replaced
};

// The work names of a move out of the packet at path whose moved messages are to take the
// extension extension. Names too long for the host get a shortened, hashed form.
MoveWorkNames WorkNamesOfMove(std::string_view path, std::string_view extension);

// What a work name of a move says, when it is one: the packet name it belongs to (its key,
// shortened as WorkNamesOfMove shortens it), which of the three files it is, and for Out the
// extension of the visible name.
struct MoveWorkFile {
  enum Kind { kNone, kKeep, kOut, kOrig };
  Kind Type = kNone;
  std::string Key;
  std::string Extension;
};
MoveWorkFile ParseMoveWorkName(std::string_view name);
// The key of a packet name: the name itself, or its shortened form when the work names of
// the full name would be too long.
std::string MoveWorkKey(std::string_view name);
// A name of at most longest characters (more than 17) that stands for name: the name
// itself when it is short enough, otherwise its start and a hash of all of it, so that it
// still pairs work files with this name and no other.
std::string ShortenedName(std::string_view name, size_t longest);

// How the replacement of a packet by its rewritten copy ended.
struct ReplaceOutcome {
  enum Kind {
    kReplaced,  // the rewritten copy has the packet's name
    kChanged,   // the packet is no longer the file that was read: nothing was replaced
    kFailed,    // an operation failed (Error): nothing was replaced
    kStuck,     // another program's file took the packet's name at the instant of the
                // swap, and the swap could not be undone: work names that file now, and
                // nothing may be removed
  };
  Kind Result = kReplaced;
  platform::Status Error;  // kChanged: ESTALE, or ENOENT when the packet was removed
  bool Kept = false;       // kReplaced: keep is a name of the replaced packet
};

// Puts the complete, flushed file at work in the place of the packet at path, provided the
// packet is still the file `read` describes (the same file, size and time of last change).
// First the packet gets the second name keep (a hard link, which never replaces anything:
// EEXIST when keep is taken), then work and path swap their files in one step, and the file
// that work then names is checked to be the packet that was read: if it is not, the swap is
// undone. With keep_required the replaced packet keeps the name keep afterwards (Kept is
// true); otherwise keep is only a marker, which the caller removes once it no longer needs
// it. Where the file system cannot swap, the packet is checked and then replaced by a
// rename; where it has no hard links, keep is made by renaming the packet (keep_required),
// or not at all. On kChanged and kFailed, work still holds the copy and keep is removed.
ReplaceOutcome ReplacePacket(const std::string& path, const std::string& work,
                             const std::string& keep, const platform::FileIdentity& read,
                             bool keep_required);

}  // namespace pak
