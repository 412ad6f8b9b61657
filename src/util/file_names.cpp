#include "util/file_names.h"

#include "util/numbers.h"

namespace pak {

ExtensionInfo FindExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ExtensionInfo{};
  std::string_view after = name.substr(dot + 1);
  bool has = after.find_first_of("/\\") == std::string_view::npos;
  return ExtensionInfo{has, dot + 1};
}

std::string AddExtension(std::string_view name, std::string_view ext) {
  ext = ext.substr(0, 4);
  if (name.empty()) return std::string();
  if (FindExtension(name).Has) return std::string(name);
  return std::string(name) + "." + std::string(ext);
}

std::string ReplaceExtension(std::string_view name, std::string_view ext) {
  ext = ext.substr(0, 4);
  if (name.empty()) return std::string();
  ExtensionInfo info = FindExtension(name);
  if (info.Has) return std::string(name.substr(0, info.DotPos)) + std::string(ext);
  return std::string(name) + "." + std::string(ext);
}

Text NextExtension(int n, const Text& extension) {
  Text digits = LongToText(n);
  size_t keep = digits.Length() < 3 ? 3 - digits.Length() : 0;
  return (extension.Sub(1, keep) + digits).Sub(1, 3);
}

std::string CandidateName(std::string_view path, int failed, const Text& extension) {
  return ReplaceExtension(path,
                          failed == 0 ? extension.View() : NextExtension(failed, extension).View());
}

}  // namespace pak
