#include "inbound/work_names.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "bundle/bundle.h"
#include "util/file_names.h"
#include "util/upper_case.h"

namespace pak {
namespace {

constexpr std::string_view kKeepSuffix = ".sift-keep";
constexpr std::string_view kOutSuffix = ".sift-out.";
constexpr std::string_view kOrigSuffix = ".sift-orig";
constexpr std::string_view kSwapSuffix = ".sift-swap";
constexpr std::string_view kBundleSuffix = ".sift-bundle";
constexpr std::string_view kUnpackSuffix = ".sift-unpack.";
// Where the visible name of an entry's work name stands, a scratch file has this: it has no
// dot, which every visible name has.
constexpr std::string_view kScratchName = "sift-scratch";
constexpr std::string_view kKeptSuffix = ".SIFTED";

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// An extension as the programs give one: 1 to 3 characters, no dot and no separator.
bool PlainExtension(std::string_view ext) {
  return !ext.empty() && ext.size() <= 3 && ext.find_first_of("./\\") == std::string_view::npos;
}

// NAME.EXT with a plain packet name NAME.PKT and a plain extension EXT.
bool PlainVisible(std::string_view visible) {
  const size_t dot = visible.rfind('.');
  if (dot == std::string_view::npos || !PlainExtension(visible.substr(dot + 1))) return false;
  const std::string as_packet = std::string(visible.substr(0, dot)) + ".PKT";
  return PlainPacketName(as_packet) == as_packet;
}

// The entry index of a work name: decimal digits that fit 32 bits.
bool ParseEntry(std::string_view digits, uint32_t* entry) {
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *entry = static_cast<uint32_t>(value);
  return true;
}

// Reads body (a name without its leading dot) as a work name, before its check.
WorkName Reading(std::string_view body) {
  WorkName work;
  auto suffix = [&](std::string_view end, WorkName::Kind kind) {
    if (!body.ends_with(end)) return false;
    work.Type = kind;
    work.Key = body.substr(0, body.size() - end.size());
    return true;
  };
  if (suffix(kKeepSuffix, WorkName::kMoveKeep) || suffix(kOrigSuffix, WorkName::kMoveOrig) ||
      suffix(kSwapSuffix, WorkName::kSwap) || suffix(kBundleSuffix, WorkName::kBundle)) {
    return work;
  }
  if (size_t at = body.rfind(kOutSuffix); at != std::string_view::npos) {
    std::string_view ext = body.substr(at + kOutSuffix.size());
    if (PlainExtension(ext)) {
      work.Type = WorkName::kMoveOut;
      work.Key = body.substr(0, at);
      work.Extension = ext;
      return work;
    }
  }
  if (size_t at = body.rfind(kUnpackSuffix); at != std::string_view::npos) {
    std::string_view rest = body.substr(at + kUnpackSuffix.size());
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !ParseEntry(rest.substr(0, dot), &work.Entry)) {
      return WorkName();
    }
    work.Key = body.substr(0, at);
    std::string_view visible = rest.substr(dot + 1);
    if (visible == kScratchName) {
      work.Type = WorkName::kUnpackScratch;
    } else if (PlainVisible(visible)) {
      work.Type = WorkName::kUnpackEntry;
      work.Visible = visible;
    }
  }
  return work;
}

// A name pattern as a row of steps: a run of any characters ("*"), or one character of a
// set, held upper-cased. A few such rows stand for the thousands of names of a numbered series.
struct GlobStep {
  bool Star = false;
  std::bitset<256> Chars;
};
using Glob = std::vector<GlobStep>;

unsigned char Fold(char c) {
  return static_cast<unsigned char>(AsciiUpper(c));
}

// Appends a pattern written as a file set writes one: "*", "?" and characters in any case.
void AppendPattern(Glob& glob, std::string_view pattern) {
  for (char c : pattern) {
    GlobStep step;
    if (c == '*') {
      step.Star = true;
    } else if (c == '?') {
      step.Chars.set();
    } else {
      step.Chars.set(Fold(c));
    }
    glob.push_back(step);
  }
}

void AppendDigits(Glob& glob, char low, char high) {
  GlobStep step;
  for (char c = low; c <= high; ++c) step.Chars.set(static_cast<unsigned char>(c));
  glob.push_back(step);
}

// The rows that stand for start followed by each number from 1 to kMaxNames - 1 written with
// digits digits (no leading zero), and nothing else.
void AddNumbered(std::vector<Glob>& globs, const Glob& start, int digits) {
  int low = 1, high = 9;
  for (int d = 1; d < digits; ++d) low *= 10, high = high * 10 + 9;
  high = std::min(high, kMaxNames - 1);
  if (high < low) return;
  const std::string top = std::to_string(high);
  // Below the top: its first k digits, a smaller digit, then any digits.
  for (int k = 0; k < digits; ++k) {
    const char smallest = k == 0 ? '1' : '0';
    if (top[k] <= smallest) continue;
    Glob glob = start;
    AppendPattern(glob, top.substr(0, k));
    AppendDigits(glob, smallest, static_cast<char>(top[k] - 1));
    for (int rest = k + 1; rest < digits; ++rest) AppendDigits(glob, '0', '9');
    globs.push_back(std::move(glob));
  }
  Glob glob = start;
  AppendPattern(glob, top);
  globs.push_back(std::move(glob));
}

// Whether a glob pattern ("*" any run, "?" one character, letters in any case) and a row
// have a name in common.
bool PatternsMeet(std::string_view a, const Glob& b) {
  const size_t columns = b.size() + 1;
  std::vector<uint8_t> meet((a.size() + 1) * columns);
  auto at = [&](size_t i, size_t j) { return meet[i * columns + j] != 0; };
  for (size_t i = a.size() + 1; i-- > 0;) {
    for (size_t j = b.size() + 1; j-- > 0;) {
      bool result;
      if (i == a.size() && j == b.size()) {
        result = true;
      } else if (i < a.size() && a[i] == '*') {
        result = at(i + 1, j) || (j < b.size() && at(i, j + 1));
      } else if (j < b.size() && b[j].Star) {
        result = at(i, j + 1) || (i < a.size() && at(i + 1, j));
      } else if (i == a.size() || j == b.size()) {
        result = false;
      } else {
        result = (a[i] == '?' || b[j].Chars.test(Fold(a[i]))) && at(i + 1, j + 1);
      }
      meet[i * columns + j] = result ? 1 : 0;
    }
  }
  return at(0, 0);
}

// Whether from already has the name name: the same file, or with same_bytes the same bytes.
bool AlreadyNamed(const std::string& from, const std::string& name, bool same_bytes) {
  platform::FileIdentity a, b;
  if (!platform::Identify(from, &a, false).Ok() || !platform::Identify(name, &b, false).Ok()) {
    return false;
  }
  if (a.Type != platform::FileIdentity::kRegular || b.Type != platform::FileIdentity::kRegular) {
    return false;
  }
  return a.SameFile(b) || (same_bytes && SameBytes(from, name));
}

}  // namespace

std::string FormatWorkName(const WorkName& work) {
  const std::string start = "." + work.Key;
  switch (work.Type) {
    case WorkName::kNone:
      return {};
    case WorkName::kMoveKeep:
      return start + std::string(kKeepSuffix);
    case WorkName::kMoveOut:
      return start + std::string(kOutSuffix) + work.Extension;
    case WorkName::kMoveOrig:
      return start + std::string(kOrigSuffix);
    case WorkName::kSwap:
      return start + std::string(kSwapSuffix);
    case WorkName::kBundle:
      return start + std::string(kBundleSuffix);
    case WorkName::kUnpackEntry:
      return start + std::string(kUnpackSuffix) + std::to_string(work.Entry) + "." + work.Visible;
    case WorkName::kUnpackScratch:
      return start + std::string(kUnpackSuffix) + std::to_string(work.Entry) + "." +
             std::string(kScratchName);
  }
  return {};
}

WorkName ParseWorkName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return WorkName();
  WorkName work = Reading(name.substr(1));
  // The key is the name of a file a file set gives: never hidden, never empty.
  if (work.Type == WorkName::kNone || work.Key.empty() || work.Key[0] == '.' ||
      work.Key.size() > kMaxWorkKey || work.Key.find_first_of("/\\") != std::string::npos ||
      FormatWorkName(work) != name) {
    return WorkName();
  }
  return work;
}

bool RoundTrips(const WorkName& work) {
  return work.Type != WorkName::kNone && ParseWorkName(FormatWorkName(work)) == work;
}

std::string WorkPath(std::string_view directory, const WorkName& work) {
  return std::string(directory) + FormatWorkName(work);
}

std::string WorkKey(std::string_view name) {
  // A name of the form of a shortened key (its start, "~" and 16 hex digits) is shortened
  // too, so that it never has the key of the longer name it could stand for.
  const size_t tilde = kMaxWorkKey - 17;
  const bool like_shortened =
      name.size() == kMaxWorkKey && name[tilde] == '~' &&
      name.find_first_not_of("0123456789abcdef", tilde + 1) == std::string_view::npos;
  if (name.size() <= kMaxWorkKey && !like_shortened) return std::string(name);
  char hash[24];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  return std::string(name.substr(0, kMaxWorkKey - 17)) + hash;
}

MoveWorkNames WorkNamesOfMove(std::string_view path, std::string_view extension) {
  const std::string_view directory = platform::DirectoryPart(path);
  WorkName work;
  work.Key = WorkKey(platform::NamePart(path));
  auto named = [&](WorkName::Kind kind) {
    work.Type = kind;
    return WorkPath(directory, work);
  };
  MoveWorkNames names;
  names.Keep = named(WorkName::kMoveKeep);
  names.Orig = named(WorkName::kMoveOrig);
  names.Swap = named(WorkName::kSwap);
  work.Extension = extension.substr(0, 3);
  names.Out = named(WorkName::kMoveOut);
  return names;
}

std::string SwapName(std::string_view path) {
  return WorkNamesOfMove(path, "").Swap;
}

NameSeries RenamedNames(std::string_view path, const Text& extension) {
  return [path = std::string(path), extension](int n) { return CandidateName(path, n, extension); };
}

NameSeries UnpackedNames(std::string_view directory, std::string_view visible) {
  return [directory = std::string(directory), first = std::string(visible)](int n) {
    if (n == 0) return directory + first;
    const ExtensionInfo ext = FindExtension(first);
    const std::string_view dotted =
        ext.Has ? std::string_view(first).substr(ext.DotPos - 1) : std::string_view();
    const std::string_view stem = std::string_view(first).substr(0, first.size() - dotted.size());
    if (HasPacketExtension(first)) {
      unsigned value = 0;
      bool hex = stem.size() == 8, upper = false;
      for (char c : stem) {
        const bool digit = c >= '0' && c <= '9', small = c >= 'a' && c <= 'f',
                   capital = c >= 'A' && c <= 'F';
        hex = hex && (digit || small || capital);
        upper = upper || capital;
        value = value * 16 + static_cast<unsigned>(digit ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      if (hex) {
        char name[16];
        std::snprintf(name, sizeof name, upper ? "%08X" : "%08x",
                      static_cast<unsigned>((value + static_cast<unsigned>(n)) & 0xffffffffu));
        return directory + name + std::string(dotted);
      }
      return directory + std::string(stem) + "-" + std::to_string(n) + std::string(dotted);
    }
    return directory + CandidateName(first, n, Text(dotted.empty() ? "" : dotted.substr(1)));
  };
}

NameSeries KeptNames(std::string_view directory, std::string_view bundle_name) {
  return [start = std::string(directory) + WorkKey(bundle_name) + std::string(kKeptSuffix)](int n) {
    return n == 0 ? start : start + std::to_string(n);
  };
}

NameOutcome GiveName(const std::string& from, const NameSeries& series, int first,
                     const std::function<void(const std::string& name)>& taken, bool same_bytes) {
  NameOutcome outcome;
  for (int n = first; n < kMaxNames; ++n) {
    const std::string name = series(n);
    platform::Status renamed = platform::RenameNoReplace(from, name);
    if (renamed.Is(EEXIST) && AlreadyNamed(from, name, same_bytes)) {
      // The name is given by removing from: a failure of that is the failure to give it.
      const platform::Status erased = platform::Erase(from);
      renamed = erased.Ok() ? erased : platform::Status::Error(erased.Errno(), from, name);
      outcome.WasVisible = erased.Ok();
    } else if (renamed.Is(EEXIST)) {
      if (taken) taken(name);
      continue;
    }
    outcome.Result = renamed.Ok() ? NameOutcome::kGiven : NameOutcome::kFailed;
    outcome.Name = name;
    outcome.Error = renamed;
    return outcome;
  }
  return outcome;
}

std::string FirstFreeName(const NameSeries& series, int* n,
                          const std::function<void(const std::string& name)>& taken,
                          const std::function<bool(const std::string& name)>& claimed) {
  return NameToGive(std::string(), series, n, false, taken, claimed);
}

std::string NameToGive(const std::string& from, const NameSeries& series, int* n, bool same_bytes,
                       const std::function<void(const std::string& name)>& taken,
                       const std::function<bool(const std::string& name)>& claimed) {
  for (; *n < kMaxNames; ++*n) {
    std::string name = series(*n);
    // Anything that has the name takes it, a directory too: a rename, which never
    // replaces, would fail on it as it fails on a file.
    platform::FileIdentity found;
    if (platform::Identify(name, &found, false).Ok()) {
      if (!from.empty() && AlreadyNamed(from, name, same_bytes)) return name;
      if (taken) taken(name);
    } else if (!claimed || !claimed(name)) {
      return name;
    }
  }
  return {};
}

bool SameBytes(const std::string& a, const std::string& b) {
  platform::File fa, fb;
  platform::FileIdentity ia, ib;
  if (!platform::File::Open(a, platform::OpenMode::kReadPacket, &fa).Ok() ||
      !platform::File::Open(b, platform::OpenMode::kReadPacket, &fb).Ok() ||
      !fa.Identify(&ia).Ok() || !fb.Identify(&ib).Ok()) {
    return false;
  }
  if (ia.SameFile(ib)) return true;
  if (ia.Size != ib.Size) return false;
  char block_a[16 * 1024], block_b[16 * 1024];
  for (uint64_t offset = 0; offset < ia.Size;) {
    size_t got_a = 0, got_b = 0;
    if (!fa.ReadAt(block_a, sizeof block_a, offset, &got_a).Ok() ||
        !fb.ReadAt(block_b, sizeof block_b, offset, &got_b).Ok() || got_a != got_b || got_a == 0 ||
        std::string_view(block_a, got_a) != std::string_view(block_b, got_b)) {
      return false;
    }
    offset += got_a;
  }
  return true;
}

namespace {

// Whether a name is one KeptNames makes: it ends in .SIFTED, or in .SIFTED and a number
// from 1 to 998.
bool KeptName(std::string_view name) {
  const size_t at = name.rfind(kKeptSuffix);
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view number = name.substr(at + kKeptSuffix.size());
  if (number.empty()) return true;
  uint32_t n = 0;
  return number[0] != '0' && ParseEntry(number, &n) && n < static_cast<uint32_t>(kMaxNames);
}

}  // namespace

bool IsOwnOutput(std::string_view name, const Text& extension) {
  if (ParseWorkName(name).Type != WorkName::kNone || KeptName(name)) return true;
  const ExtensionInfo info = FindExtension(name);
  if (!info.Has) return false;
  const std::string_view ext = name.substr(info.DotPos);
  if (ext == "BAK" || ext == "$$$" || ext == extension.View()) return true;
  // A numbered extension: the digits of 1 to 998 after the start of the configured one. Where
  // that ends in digits itself (EXTENSION=S1 gives S11 for 1), the number is fewer digits
  // than the extension ends in: each count of them is tried.
  if (ext.size() > 3) return false;
  int n = 0;
  for (size_t digits = 1, scale = 1; digits <= ext.size(); ++digits, scale *= 10) {
    const char c = ext[ext.size() - digits];
    if (c < '0' || c > '9') break;
    n += (c - '0') * static_cast<int>(scale);
    if (c != '0' && n < kMaxNames && NextExtension(n, extension).View() == ext) return true;
  }
  return false;
}

bool PatternMatchesOwnOutputs(std::string_view pattern, const Text& extension) {
  if (pattern == "*.*") pattern = "*";
  std::vector<Glob> outputs;
  auto add = [&](std::string_view output) {
    outputs.emplace_back();
    AppendPattern(outputs.back(), output);
  };
  add("*" + std::string(kKeptSuffix));
  const Glob kept = outputs.back();
  add("*.BAK");
  add("*.$$$");
  add("*." + extension.Str());
  // The numbered extensions (NextExtension): the start of the configured one, then n; and
  // the numbered kept bundles.
  static_assert(kMaxNames <= 1000, "a numbered extension holds at most three digits");
  for (int digits = 1; digits <= 3; ++digits) {
    Glob numbered;
    AppendPattern(numbered, "*." + extension.Sub(1, 3 - digits).Str());
    AddNumbered(outputs, numbered, digits);
    AddNumbered(outputs, kept, digits);
  }
  for (const Glob& output : outputs) {
    if (PatternsMeet(pattern, output)) return true;
  }
  return false;
}

}  // namespace pak
