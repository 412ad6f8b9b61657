#pragma once

// The log writer of the scanner. Every report line goes through WriteLog, which stamps it
// with its priority, the date, the time and the tag "SIFT" and sends it to the log stream
// (standard output, or the file of a LogFile= line) when its priority is at most LogLevel,
// and to the screen stream (standard error) when it is at most ScreenLevel. When the log
// stream is the console, a line is written there once, by ScreenLevel, and not again on
// the screen.
//
// Priorities: 1 failures and changes to files, 2 findings and results, 3 progress and
// warnings, 4 file sets, 5 unused, 6 the configuration echo and the stamp of listings.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/text_out.h"
#include "util/text.h"

namespace pak {

class PacketMessage;

// Where the lines of a packet's scan go: straight to the log, or into a buffer that the
// log writes out later, in packet order, when packets are judged on several threads.
class ScanReport {
 public:
  virtual ~ScanReport() = default;
  // Whether a line of this priority goes anywhere, so that callers can skip making it.
  virtual bool Wants(uint8_t priority) const = 0;
  virtual void WriteLog(uint8_t priority, std::string_view text) = 0;
  // Lists a bad message in full, on the log stream and on the screen. offset is where it
  // begins in its packet, so that a buffer can read it again when it is written instead of
  // keeping it.
  virtual void ListBadMessage(PacketMessage& message, uint64_t offset) = 0;
};

class Log : public ScanReport {
 public:
  // standard_output is the log stream until a log file is opened; screen is the
  // unbuffered screen stream.
  Log(platform::TextOut& standard_output, platform::TextOut& screen)
      : standard_output_(standard_output), screen_(screen), log_(&standard_output) {}

  int16_t LogLevel = 5;
  int16_t ScreenLevel = 2;
  // The log stream is the console: set when reading the configuration starts and by
  // every OpenLogFile.
  bool LogIsConsole = false;

  void StartConfiguration() { LogIsConsole = standard_output_.IsTerminal(); }

  // A check of the configuration: every line reaches the screen, whatever ScreenLevel
  // says, and none the log stream; a log file is only tried, never written to.
  bool CheckOnly = false;

  // Writes one line: the stamp and text, cut to 255 characters.
  void WriteLog(uint8_t priority, std::string_view text) override;
  bool Wants(uint8_t priority) const override {
    return priority <= LogLevel || priority <= ScreenLevel || CheckOnly;
  }
  // The message's excerpt (ListMessage), each line led by a stamp of priority 6, on the
  // log stream and then, with a fresh stamp, on the screen, whatever the levels say.
  void ListBadMessage(PacketMessage& message, uint64_t offset) override;

  // The first 23 columns of a line: the priority character, " dd Mon ", "hh:mm:ss" and
  // " SIFT ".
  Text LogStamp(uint8_t priority) const;

  // Makes the named file the log stream: appended to when it exists, created otherwise;
  // an empty name makes it standard output again. A failure (the file cannot be opened)
  // leaves the log stream closed: lines meant for it are dropped.
  platform::Status OpenLogFile(const std::string& name);

  platform::TextOut& Screen() { return screen_; }

  // Hands what is buffered to the system.
  void Flush();
  // Writes an empty line to the log stream and closes it.
  void Close();

 private:
  platform::TextOut& standard_output_;
  platform::TextOut& screen_;
  std::unique_ptr<platform::TextOut> file_;
  platform::TextOut* log_;
  // The stamp's date and time of the last line, and when it was made.
  mutable bool stamp_made_ = false;
  mutable platform::LocalTime stamp_time_;
  mutable Text stamp_;
};

}  // namespace pak
