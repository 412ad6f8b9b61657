#pragma once

// Every name the programs give to files of their own, in one place.
//
// Hidden work names carry a change while it is made (rewrite.cpp, unpack.cpp): "." + KEY +
// a suffix that says what the file holds, KEY being the name of the packet or bundle the
// file belongs to (WorkKey). ParseWorkName recognises exactly the names FormatWorkName
// makes, so a stranger's file (rsync's ".0000abcd.pkt.Gh3kL2", a sysop's
// ".0000abcd.pkt.backup", a packet named "a.sift-unpack.1.b.pkt") is never taken for one.
//
// Visible names are those a result takes: a renamed packet or moved messages (P.SFT, then
// P.SF1 ...), an unpacked packet (its own name, then the next free one of its form), a
// kept bundle (B.SIFTED, B.SIFTED1 ...), paktrim's work file and backup (P.$$$, P.BAK).
// GiveName gives a file the first free name of such a series without ever replacing a
// file; IsOwnOutput tells the names a file set must never yield as input.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/status.h"
#include "util/text.h"

namespace pak {

struct WorkName {
  enum Kind {
    kNone,           // not a work name
    kMoveKeep,       // .P.sift-keep: P rewritten without the moved messages
    kMoveOut,        // .P.sift-out.EXT: the moved messages, until they take the name P.EXT
    kMoveOrig,       // .P.sift-orig: a second name of P while it is replaced
    kSwap,           // .P.sift-swap: P itself, while its copy takes its name by a link
    kUnpackEntry,    // .B.sift-unpack.N.NAME: entry N of bundle B, to take the name NAME
    kUnpackScratch,  // .B.sift-unpack.N.sift-scratch: entry N whole, while it is split
    kBundle,         // .B.sift-bundle: the bundle, out of the tosser's reach
  };
  Kind Type = kNone;
  std::string Key;
  std::string Extension;  // kMoveOut: of the visible name, 1 to 3 characters without a dot
  uint32_t Entry = 0;     // kUnpackEntry, kUnpackScratch: the entry's index in the bundle
  std::string Visible;    // kUnpackEntry: NAME.EXT, NAME plain (bundle.h), EXT 1 to 3 long

  friend bool operator==(const WorkName&, const WorkName&) = default;
};

// The work name (without a directory) that work stands for.
std::string FormatWorkName(const WorkName& work);
// What a name (without a directory) is; kNone unless FormatWorkName makes exactly this name
// of what it is taken for. Of two readings, that of a move wins (an unpacking never writes
// a name that reads otherwise: see RoundTrips).
WorkName ParseWorkName(std::string_view name);
// Whether the name of work reads back as work: false for a work name that would be taken
// for another (an entry to be named "sift-out.PKT"), which is then never written.
bool RoundTrips(const WorkName& work);
// The path of work in directory (empty, or ending in a separator).
std::string WorkPath(std::string_view directory, const WorkName& work);

// The key of a packet's or a bundle's name: the name itself, or when it is longer than
// kMaxWorkKey (or has the form of such a key itself), its start and a hash of all of it, so
// that the work names still pair with this name and no other.
constexpr size_t kMaxWorkKey = 160;
std::string WorkKey(std::string_view name);

// The hidden files of a move of messages out of the packet at path, whose moved messages
// are to take the extension extension.
struct MoveWorkNames {
  std::string Keep;  // the packet rewritten without the moved messages
  std::string Out;   // the moved messages, until they take their visible name
  std::string Orig;  // a second name of the packet while it is being replaced
  std::string Swap;  // the packet's own name for the instant its copy takes its place
};
MoveWorkNames WorkNamesOfMove(std::string_view path, std::string_view extension);
// The name the packet at path has for the instant its copy takes its place by a link.
std::string SwapName(std::string_view path);

// A series of names a file may take, tried in turn: NameAt(0), NameAt(1), ... up to
// kMaxNames (util/file_names.h) in all.
using NameSeries = std::function<std::string(int n)>;
// A renamed packet, or moved messages, of the packet at path: P.EXT, then the numbered
// extensions (CandidateName).
NameSeries RenamedNames(std::string_view path, const Text& extension);
// A file unpacked from a bundle into directory whose first choice is visible: visible, then
// for a packet named with eight hex digits the next numbers after it in the same form and
// case (0000abcd.pkt, 0000abce.pkt ...), which tossers take, for another packet name
// NAME-1.PKT ..., and for a renamed packet or moved messages the numbered extensions.
NameSeries UnpackedNames(std::string_view directory, std::string_view visible);
// A bundle B in directory once unpacked: B.SIFTED, B.SIFTED1 ... B.SIFTED998.
NameSeries KeptNames(std::string_view directory, std::string_view bundle_name);

// How GiveName ended.
struct NameOutcome {
  enum Kind {
    kGiven,   // Name is the file's name now
    kFailed,  // a name could not be given for another reason than being taken: Error
    kNoName,  // every name of the series was taken
  };
  Kind Result = kNoName;
  std::string Name;  // kGiven: the name; kFailed: the one that failed
  platform::Status Error;
  bool WasVisible = false;  // kGiven: the file had that name already (see GiveName)
};

// Gives the file at from the first name of series, from the n-th on, that is free, by a
// rename that never replaces a file; taken(name) hears of each name that was taken. A name
// that already names the file itself (a rename by link and removal cut short) is finished
// by removing from, so that no file ever has two visible names; with same_bytes also a name
// that holds exactly the same bytes counts as its own (a copy of such a state, where the
// link became a second file).
NameOutcome GiveName(const std::string& from, const NameSeries& series, int first,
                     const std::function<void(const std::string& name)>& taken, bool same_bytes);

// The first name of series, from the *n-th on, that nothing has (a file, a directory, a
// link) and that claimed (when given) is false for, with *n its index; taken hears of each
// name that something has. Empty when all are taken. For what is only planned (a dry run), or only
// looked for.
std::string FirstFreeName(const NameSeries& series, int* n,
                          const std::function<void(const std::string& name)>& taken = {},
                          const std::function<bool(const std::string& name)>& claimed = {});
// The name GiveName(from, series, *n, taken, same_bytes) would give now, without giving it,
// with *n its index: the first that nothing has (and that claimed is false for), or one that
// already names the file at from. For a dry run, which must say what the real one does.
std::string NameToGive(const std::string& from, const NameSeries& series, int* n, bool same_bytes,
                       const std::function<void(const std::string& name)>& taken = {},
                       const std::function<bool(const std::string& name)>& claimed = {});

// Whether two names hold the same bytes: the same file, or files of equal length and
// content. False when either cannot be read.
bool SameBytes(const std::string& a, const std::string& b);

// Whether a file of this name (without a directory) is one the programs wrote or kept, and
// so never input to a file set: a work name, a kept bundle (*.SIFTED*), a renamed packet or
// moved messages (the configured extension or a numbered one of it), paktrim's backup or
// work file (*.BAK, *.$$$).
bool IsOwnOutput(std::string_view name, const Text& extension);
// Whether a file set's name pattern can match a name IsOwnOutput is true for, among the
// names a walk gives (not hidden ones): then its owner should hear of it.
bool PatternMatchesOwnOutputs(std::string_view pattern, const Text& extension);

}  // namespace pak
