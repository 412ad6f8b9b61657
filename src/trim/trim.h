#pragma once

#include <string>
#include <vector>

#include "platform/text_out.h"

namespace pak {

// The whole program (--help and --version alone print the syntax screen or the version
// on out and give 0): args are the command-line arguments after the program name.
//
// Deletes the selected messages from the packet named last: the packet is copied without
// them into its work file (the name with the extension $$$), the old packet keeps the name
// with the extension BAK, and the copy takes the packet's name in one step, so that the
// packet's name never goes missing (inbound/rewrite.cpp). First it finishes or undoes what
// an interrupted run left in the packet's directory.
//
// A selection that names no message of the packet, and a ZIP bundle, are refused with a
// line that says so ("No message 9 in P (it holds 3 messages).") and exit code 1: nothing is
// written.
//
// Gives the exit code: 0 when the packet was rewritten; 99 for a rejected command line;
// EWOULDBLOCK when another process holds the packet or it changed while it was copied,
// EMLINK when its name is a symbolic link or the file has other names, 128 + the signal
// when it was interrupted before the packet was replaced, otherwise the errno of the
// failure (1 when there is none). The packet is left as it was unless it was rewritten,
// and a failure is said in a line on out.
int RunTrim(const std::vector<std::string>& args, platform::TextOut& out, platform::TextOut& err);

}  // namespace pak
