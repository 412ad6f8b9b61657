#pragma once

// A packet file opened and locked, so that one process at a time works on it: every
// program of the suite takes this lock before it reads, renames or rewrites a packet, and
// holds it until it is done. The lock belongs to the file, not to its name, so it stays
// when the packet is renamed, and it ends with the process that holds it.

#include <memory>
#include <string>

#include "packet/buffered_stream.h"
#include "platform/file.h"
#include "platform/status.h"

namespace pak {

// How long a packet that another process holds is waited for before it counts as in use:
// long enough for another run to finish the packet at hand, short enough for a mailer's
// call after a session.
constexpr int kInUseWaitMs = 1000;

class LockedPacket {
 public:
  enum Result {
    kLocked,
    kInUse,   // another process holds the packet
    kGone,    // no file has the name (any more)
    kFailed,  // the file cannot be opened: Error() says why
  };

  // Opens the regular file at path for reading and locks it, then checks that the name
  // still names the locked file (another process may have renamed it or put another file in
  // its place meanwhile; such a new file is tried again). A file that another process holds
  // is waited for a short while (kInUseWait) before it counts as in use. Where the file
  // system has no locks, the packet is opened unlocked.
  Result Open(const std::string& path);

  const std::string& Path() const { return path_; }
  const platform::Status& Error() const { return error_; }
  // The packet as it was when it was locked: the file, its size and time. After kFailed,
  // the file the name stood for, as far as the system said.
  const platform::FileIdentity& Identity() const { return identity_; }
  const platform::File& HostFile() const { return file_; }

  // A stream that reads the packet from its start, through the locked file.
  std::unique_ptr<BufferedStream> Reader(size_t buffer_size) const;

  // Whether the name still names the locked file unchanged (same file, size and time):
  // success, or ESTALE when it changed or was replaced, ENOENT when it was removed.
  platform::Status CheckUnchanged() const;

  // How the packet differs now from what was locked.
  enum Change {
    kUnchanged,
    kGrown,     // the same file under the name, of another size or time: still being written
    kReplaced,  // another file has the name
    kRemoved,   // no file has the name
    kUnknown,   // it could not be looked at
  };
  Change Compare() const;

  // Ends the lock and closes the file.
  void Release();

 private:
  std::string path_;
  platform::File file_;
  platform::FileIdentity identity_;
  platform::Status error_;
};

}  // namespace pak
