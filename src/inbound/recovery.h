#pragma once

// Finishing or undoing the changes of packets and bundles that a kill, a crash or a power
// cut cut short, so that every message is in exactly one visible file again (rewrite.cpp
// and unpack.cpp describe the states). Both programs that change files run this for a
// directory before they read any packet in it: paksift for the directories of its file
// sets, paktrim for the directory of its packet.
//
// Only files whose names are work names of this program (work_names.h) are touched, and
// only those of a change whose packet or bundle is there to pair them with; the files of a
// change that a live process holds (its locks) are left alone. A state that the names and
// the bytes of the files do not tell apart is left as it is, with a line that says so:
// nothing is removed that could be the only copy of a message.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file.h"

namespace pak {

// Receives one line for each change that was finished or undone, and for each that could
// not be (a failure names its reason).
using RecoveryReport = std::function<void(const std::string& line)>;

// The locks of the files of one change, held while recovery works on them.
class FileLocks {
 public:
  // Locks the file at path when there is one; false when another process holds it. A file
  // locked here already under another name counts as locked; no file, as nothing to lock.
  bool Take(const std::string& path);
  // Takes every lock; false when another process holds any of them.
  bool TakeAll(std::initializer_list<const std::string*> paths);

 private:
  std::vector<platform::File> files_;
  std::vector<platform::FileIdentity> held_;
};

// "; kept A, B": the files of a change that stay as they are, in caret notation, as the line
// of an unresolved change ends; empty for none.
std::string KeptFiles(const std::vector<std::string>& paths);

// Resolves everything cut short in directory (empty for the current one, or ending in a
// separator): moves of messages out of packets, trims of packets, unpackings of bundles.
// With dry_run, only says what it would do ("Would recover ...").
//
// Gives the number of changes it left unresolved: left as they were for the sysop, because
// their files do not tell how far they came, or not finished or undone, because a step
// failed. Their work files may hold mail that no tosser takes before someone has looked;
// the line of each such change names the files that stay ("; kept A, B").
int RecoverDirectory(const std::string& directory, const RecoveryReport& report,
                     bool dry_run = false);

// The parts of RecoverDirectory. RecoverMoves: every interrupted move out of a packet in
// directory; a move that passed its commit point is finished (the moved messages get a
// visible name), one that did not is undone (its copies are removed). Each part gives the
// number of changes it left unresolved, as RecoverDirectory does.
int RecoverMoves(const std::string& directory, const RecoveryReport& report, bool dry_run = false);
// Every interrupted trim in directory: for each work file NAME.$$$ the packet it belongs to.
int RecoverTrims(const std::string& directory, const RecoveryReport& report, bool dry_run = false);
// paktrim's leftovers for the packet at path: its work file path.$$$ (removed; or, when the
// trim had passed its commit point and the old packet is not yet path.BAK, renamed to it), a
// second name path.BAK of the packet itself (removed), and the name the packet has while
// its copy takes its place on a file system without swapping renames.
int RecoverTrim(const std::string& path, const RecoveryReport& report, bool dry_run = false);

}  // namespace pak
