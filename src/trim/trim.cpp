#include "trim/trim.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "bundle/bundle.h"
#include "inbound/packet_copy.h"
#include "inbound/packet_lock.h"
#include "inbound/recovery.h"
#include "inbound/rewrite.h"
#include "inbound/work_names.h"
#include "packet/buffered_stream.h"
#include "packet/packet_file.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "platform/text_out.h"
#include "trim/delete_set.h"
#include "util/command_line.h"
#include "util/exit_code.h"
#include "util/file_names.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/words.h"
#include "version.h"

namespace pak {
namespace {

int ExitCodeFor(const platform::Status& status) {
  return status.Ok() ? 1 : status.ExitCode();
}

void WriteSyntax(platform::TextOut& out) {
  out.WriteLine("Syntax:  PakTrim msgnum1[-msgnum2] [msgnum...] filename");
  out.WriteLine(" Will delete the specified messages from the packet.");
  out.WriteLine(" Original file is renamed with .BAK extension.");
}

// What --help shows after the syntax screen.
constexpr std::string_view kOptionsHelp[] = {
    "",
    "Options:",
    " -h, --help  this screen;  --version  the version",
    "",
    "Exit codes:",
    " 0   the packet was rewritten and the old one kept as .BAK",
    " 1   the selection names no message of the packet, or the file is no packet",
    " 11  the packet is in use by another process, or changed while it was copied",
    " 31  the packet's name is a symbolic link, or its file has another name",
    " 99  the command line was rejected; nothing was touched",
    " 128+N  interrupted by signal N;  other: the errno of the failure (17: .BAK taken)",
};

// The syntax screen of a rejected command line, after the line that says why (none when
// there are too few arguments).
int ShowSyntax(platform::TextOut& out, const std::string& why = std::string()) {
  if (!why.empty()) out.WriteLine("paktrim: " + why);
  WriteSyntax(out);
  return kExitRejected;
}

// Reads one selection: a number, or two joined by "-". False when it is not one.
bool MarkSelection(const std::string& argument, DeleteSet& deleted) {
  static const DelimiterSet kDelimiters(" -");
  Text text(argument);
  if (argument.size() > Text::kMaxLength) return false;
  switch (CountWords(text, kDelimiters)) {
    case 1: {
      NumberResult<uint32_t> n = TextToLongWord(text);
      if (!n.Ok) return false;
      deleted.MarkRange(n.Value, n.Value);
      return true;
    }
    case 2: {
      NumberResult<uint32_t> first = TextToLongWord(NthWord(1, text, kDelimiters));
      NumberResult<uint32_t> last = TextToLongWord(NthWord(2, text, kDelimiters));
      if (!first.Ok || !last.Ok) return false;
      deleted.MarkRange(first.Value, last.Value);
      return true;
    }
    default:
      return false;
  }
}

// One trim of one packet.
class Trim {
 public:
  // selection is the command line's selections as written, for the line that says none of
  // them names a message of the packet.
  Trim(const std::string& path, const DeleteSet& deleted, std::string selection,
       platform::TextOut& out)
      : path_(path),
        work_(ReplaceExtension(path, "$$$")),
        backup_(ReplaceExtension(path, "BAK")),
        shown_(CaretNotation(path)),
        deleted_(deleted),
        selection_(std::move(selection)),
        out_(out) {}

  int Run();

 private:
  // Removes the work file and says why the packet was left as it was.
  int GiveUp(const std::string& line, int code) {
    if (work_file_) {
      work_file_->Close();
      platform::Erase(work_).Ignore();
    }
    out_.WriteLine(line);
    return code;
  }
  // "Problem reading file.", after a line with the reason: the system's, or that the file
  // is too short to be a packet.
  std::string Unreadable(const platform::Status& why) {
    out_.WriteLine("Unable to read " +
                   (why.Ok() ? shown_ + ": " + ShorterThanAHeader(packet_.Identity().Size)
                             : CaretNotation(why.Message())));
    return "Problem reading file.";
  }
  // Ends a trim that an interrupt or a failed output stopped before the commit.
  int Stopped() {
    if (int signal = platform::InterruptSignal()) {
      return GiveUp("Interrupted: no message deleted.", kExitSignal + signal);
    }
    return GiveUp("Output failed: no message deleted.", platform::OutputFailure());
  }
  int Copy();
  int Replace();

  const std::string path_, work_, backup_, shown_;
  const DeleteSet& deleted_;
  const std::string selection_;
  platform::TextOut& out_;
  uint32_t deleted_count_ = 0;    // messages of the packet that the selection names
  uint32_t copied_messages_ = 0;  // messages the packet holds
  LockedPacket packet_;
  std::unique_ptr<BufferedStream> work_file_;
};

int Trim::Run() {
  if (work_ == path_) {
    out_.WriteLine("Work file name is the packet's own name: " + shown_);
    return EINVAL;
  }
  auto report = [this](const std::string& line) { out_.WriteLine(line); };
  RecoverTrim(path_, report);
  RecoverDirectory(std::string(platform::DirectoryPart(path_)), report);

  switch (packet_.Open(path_)) {
    case LockedPacket::kLocked:
      break;
    case LockedPacket::kInUse:
      out_.WriteLine(shown_ + " is in use by another process.");
      return EWOULDBLOCK;
    case LockedPacket::kGone:
    case LockedPacket::kFailed:
      return GiveUp(Unreadable(packet_.Error()), ExitCodeFor(packet_.Error()));
  }
  // A link would be replaced by a regular file while its target keeps every message.
  platform::FileIdentity named;
  if (!platform::Identify(path_, &named, false).Ok() ||
      named.Type == platform::FileIdentity::kSymbolicLink || packet_.Identity().Links > 1) {
    out_.WriteLine(shown_ + " is a link: no message deleted.");
    return EMLINK;
  }
  if (LooksLikeBundle(path_)) {
    out_.WriteLine(shown_ + " is a ZIP bundle: unpack it and trim the packet inside");
    return kExitNoSuchMessage;
  }
  if (int code = Copy()) return code;
  if (deleted_count_ == 0) {
    const uint32_t held = copied_messages_;
    return GiveUp("No message " + selection_ + " in " + shown_ + " (it holds " +
                      std::to_string(held) + (held == 1 ? " message)." : " messages)."),
                  kExitNoSuchMessage);
  }
  return Replace();
}

// Writes the work file and flushes it to the disk; 0, or the exit code of a failure.
int Trim::Copy() {
  work_file_ = std::make_unique<BufferedStream>(work_, StreamMode::kCreateNew, kStreamBufferSize);
  if (!work_file_->IsOpen()) {
    platform::Status why = work_file_->OpenStatus();
    work_file_.reset();  // not ours to remove
    return GiveUp("Unable to create " + CaretNotation(why.Message()), ExitCodeFor(why));
  }
  work_file_->Lock().Ignore();
  std::unique_ptr<BufferedStream> source = packet_.Reader(kStreamBufferSize);
  auto selected = [this](uint32_t number) {
    const bool deleted = !deleted_.IsKept(number);
    if (deleted) ++deleted_count_;
    return deleted;
  };
  CopyOutcome copy = SplitPacket(*source, selected, *work_file_, nullptr, platform::StopRequested);
  copied_messages_ = copy.Messages;
  switch (copy.Result) {
    case CopyOutcome::kDone:
      break;
    case CopyOutcome::kNoPacket:
    case CopyOutcome::kReadFailed:
      return GiveUp(Unreadable(copy.Error), ExitCodeFor(copy.Error));
    case CopyOutcome::kWriteFailed:
      return GiveUp("Unable to write " + CaretNotation(copy.Error.Message()),
                    ExitCodeFor(copy.Error));
    case CopyOutcome::kStopped:
      return Stopped();
  }
  if (!work_file_->CopyModeFrom(packet_.HostFile()) || !work_file_->Sync()) {
    platform::Status why = work_file_->WriteStatus();
    return GiveUp("Unable to write " + CaretNotation(why.Message()), ExitCodeFor(why));
  }
  return 0;
}

// The commit: the copy takes the packet's place, the old packet keeps its backup name.
int Trim::Replace() {
  if (platform::StopRequested()) return Stopped();
  const std::string changed = shown_ + " changed while it was copied: no message deleted.";
  if (platform::Status check = packet_.CheckUnchanged(); !check.Ok()) {
    if (check.Is(ESTALE) || check.Is(ENOENT)) return GiveUp(changed, EWOULDBLOCK);
    return GiveUp(Unreadable(check), ExitCodeFor(check));
  }
  ReplaceOutcome replaced =
      ReplacePacket(path_, work_, backup_, SwapName(path_), packet_.Identity(), true);
  switch (replaced.Result) {
    case ReplaceOutcome::kReplaced:
      work_file_->Close();
      if (!replaced.Unflushed.Ok()) out_.WriteLine(UnflushedLine(replaced.Unflushed));
      if (!replaced.Kept) {
        out_.WriteLine("The old packet is left as " + CaretNotation(work_) + ", not " +
                       CaretNotation(backup_) + ": the next run of either program renames it");
      }
      return 0;
    case ReplaceOutcome::kChanged:
      return GiveUp(changed, EWOULDBLOCK);
    case ReplaceOutcome::kFailed:
      return GiveUp(
          "Unable to rename " + shown_ + " to " + CaretNotation(backup_) + replaced.Error.Because(),
          ExitCodeFor(replaced.Error));
    case ReplaceOutcome::kUnsupported:
      return GiveUp("Unable to rewrite " + shown_ +
                        ": its file system has neither hard links nor renames that swap two "
                        "names",
                    EOPNOTSUPP);
    case ReplaceOutcome::kStuck:
      out_.WriteLine("Unable to rename " + CaretNotation(work_) + " to " + shown_ +
                     replaced.Error.Because() + "; another file took its name, left as " +
                     CaretNotation(work_));
      return ExitCodeFor(replaced.Error);
  }
  return 1;
}

}  // namespace

int RunTrim(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err) {
  switch (AsksForInfo(args)) {
    case InfoAsked::kHelp:
      WriteSyntax(out);
      for (std::string_view line : kOptionsHelp) out.WriteLine(line);
      return kExitOk;
    case InfoAsked::kVersion:
      out.WriteLine(std::string("paktrim ") + kPaktrimVersion);
      return kExitOk;
    case InfoAsked::kNone:
      break;
  }
  err.WriteLine(std::string("PAKTRIM ") + kPaktrimVersion + ".");
  for (const std::string& arg : args) {
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0)
      return ShowSyntax(out, arg + ": unknown option");
  }
  if (args.size() < 2) return ShowSyntax(out);
  DeleteSet deleted;
  std::string selection;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    selection += (i == 0 ? "" : ", ") + CaretNotation(args[i]);
    if (!MarkSelection(args[i], deleted)) {
      return ShowSyntax(
          out, "\"" + args[i] + "\" is not a message number (7, $A, 0xA, 10h) nor a range (3-9)");
    }
  }
  return Trim(args.back(), deleted, selection, out).Run();
}

}  // namespace pak
