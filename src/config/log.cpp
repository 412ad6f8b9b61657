#include "config/log.h"

#include "packet/listing.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "util/dates.h"

namespace pak {
namespace {
constexpr char kPriorityChars[] = " !*+:# ";  // priorities 1 to 6
}  // namespace

Text Log::LogStamp(uint8_t priority) const {
  // Date and time from one reading, so that a line written at midnight is stamped with
  // the day it was written on. The text of a second is made once.
  const platform::LocalTime now = platform::Now();
  if (!stamp_made_ || now.Second != stamp_time_.Second || now.Minute != stamp_time_.Minute ||
      now.Hour != stamp_time_.Hour || now.Day != stamp_time_.Day ||
      now.Month != stamp_time_.Month || now.Year != stamp_time_.Year) {
    stamp_time_ = now;
    stamp_made_ = true;
    stamp_ = FormatDate(" dd nnn ", DayNumberOf(now));
    stamp_ += FormatTime("hh:mm:ss", SecondsOf(now));
    stamp_ += " SIFT ";
  }
  Text stamp(std::string_view(&kPriorityChars[priority <= 6 ? priority : 0], 1));
  stamp += stamp_.View();
  return stamp;
}

void Log::WriteLog(uint8_t priority, std::string_view text) {
  if (!Wants(priority)) return;
  Text line = LogStamp(priority) + text;
  if (CheckOnly) {
    screen_.WriteLine(line);
    return;
  }
  const bool to_screen = priority <= ScreenLevel;
  if (LogIsConsole) {
    if (to_screen && log_) {
      log_->WriteLine(line);
      log_->Flush();
    }
    return;
  }
  if (priority <= LogLevel && log_) {
    log_->WriteLine(line);
    if (log_->IsTerminal()) log_->Flush();
  }
  if (to_screen) screen_.WriteLine(line);
}

void Log::ListBadMessage(PacketMessage& message, uint64_t) {
  if (log_) ListMessage(*log_, LogStamp(6), message);
  ListMessage(screen_, LogStamp(6), message);
}

platform::Status Log::OpenLogFile(const std::string& name) {
  if (log_) log_->Flush();
  file_.reset();
  log_ = nullptr;
  if (name.empty()) {
    log_ = &standard_output_;
  } else if (CheckOnly) {
    if (platform::Status tried = platform::TryAppending(name); !tried.Ok()) return tried;
    log_ = &standard_output_;  // never written to while checking
  } else {
    // Appending creates a missing file and never empties one that appeared meanwhile.
    if (platform::Status opened = platform::TextOut::OpenFile(name, true, &file_); !opened.Ok()) {
      return opened;
    }
    log_ = file_.get();
  }
  LogIsConsole = log_->IsTerminal();
  return platform::Status();
}

void Log::Flush() {
  if (log_) log_->Flush();
}

void Log::Close() {
  if (!log_ || CheckOnly) return;
  log_->EndLine();
  log_->Flush();
  if (file_) file_->Close();
  log_ = nullptr;
}

}  // namespace pak
