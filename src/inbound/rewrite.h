#pragma once

// Changing a packet so that, whatever happens, every message ends up in exactly one
// visible packet: the rewritten packet takes the place of the old one in one step, only
// while the old one is still the file that was read, and every file on the way has a name
// from which the next run can tell how far the change came. rewrite.cpp explains the
// design; recovery.h finishes or undoes a change that was cut short.

#include <functional>
#include <string>
#include <string_view>

#include "inbound/work_names.h"
#include "platform/file.h"
#include "platform/status.h"

namespace pak {

// How the replacement of a packet by its rewritten copy ended.
struct ReplaceOutcome {
  enum Kind {
    kReplaced,     // the rewritten copy has the packet's name
    kChanged,      // the packet is no longer the file that was read: nothing was replaced
    kFailed,       // an operation failed (Error): nothing was replaced
    kStuck,        // another program's file took the packet's name at the instant of the
                   // swap, and the swap could not be undone: work (or swap) names that file
                   // now, and nothing may be removed
    kUnsupported,  // the file system has neither hard links nor swapping renames: nothing
                   // was changed, and no packet can be rewritten there
  };
  Kind Result = kReplaced;
  platform::Status Error;  // kChanged: ESTALE, or ENOENT when the packet was removed
  bool Kept = false;       // kReplaced: keep is a name of the replaced packet
  // kReplaced: the first flush of the directory after the swap that failed (FlushAfterStep).
  platform::Status Unflushed;
};

// A change flushes its directory to the disk before its commit point, so that the names of
// its copies are there before the packet changes (a failure then stops the change, which is
// undone), and after each step past it. A flush after a step cannot
// undo the step: FlushAfterStep keeps the first failure in *unflushed (when it holds none
// yet) and the change goes on, and the caller tells it with UnflushedLine. A power cut
// before the directory reaches the disk may then put the step back, which the next run's
// recovery resolves as any cut-short change.
void FlushAfterStep(const std::string& name, platform::Status* unflushed);
// The same where a failure is told at once: tell hears its UnflushedLine.
void FlushAfterStep(const std::string& name, const std::function<void(const std::string&)>& tell);
// "Unable to flush the directory of NAME: reason", NAME in caret notation.
std::string UnflushedLine(const platform::Status& unflushed);

// Puts the complete, flushed file at work in the place of the packet at path, provided the
// packet is still the file `read` describes (the same file, size and time of last change).
// First the names of the copies are flushed to the disk and the packet gets the second name
// keep (a hard link, which never replaces anything: EEXIST when keep is taken), then work and
// path swap their files in one step, and the file that work then names is checked to be the
// packet that was read: if it is not, the swap is undone. With keep_required the replaced
// packet keeps the name keep afterwards (Kept is true); otherwise keep is only a marker,
// which the caller removes once it no longer needs it.
//
// Where the file system cannot swap names, the packet's name is moved to swap in one step
// (whatever it names then is checked to be the packet that was read, and given its name back
// otherwise), and the copy takes the name path by a rename that never replaces a file. Where
// it has no hard links, the swap is made without keep, and with keep_required work takes the
// name keep afterwards. With neither, nothing is done (kUnsupported). On kChanged and
// kFailed, work still holds the copy and keep is removed.
ReplaceOutcome ReplacePacket(const std::string& path, const std::string& work,
                             const std::string& keep, const std::string& swap,
                             const platform::FileIdentity& read, bool keep_required);

}  // namespace pak
