#pragma once

// File names: their extensions, and the names a bad packet may take.

#include <string>
#include <string_view>

#include "util/text.h"

namespace pak {

// File names. A name has an extension when its last "." is not followed by a directory
// separator ("/" or "\"). Names are not texts: they are never cut.
struct ExtensionInfo {
  bool Has = false;
  size_t DotPos = 0;  // position of the last dot, from 1; 0 when there is none
};
ExtensionInfo FindExtension(std::string_view name);
// The extension (without its dot, cut to 4 characters) is added when the name has none.
std::string AddExtension(std::string_view name, std::string_view ext);
// The extension replaces the name's own, or is added when it has none.
std::string ReplaceExtension(std::string_view name, std::string_view ext);

// The names a bad packet, or the packet of its moved messages, may take: the extension
// first, then numbered variants of it (SF1 ... SF9, S10 ... S99, 100 ... 998), 999 in all.
constexpr int kMaxNames = 999;
// The extension tried after the n-th failed name: the digits of n after the first
// (3 - digits) characters of the extension, the whole cut to 3 characters.
Text NextExtension(int n, const Text& extension);
// The name tried after `failed` names failed (0 for the first): path with the extension or
// its numbered variant.
std::string CandidateName(std::string_view path, int failed, const Text& extension);

}  // namespace pak
