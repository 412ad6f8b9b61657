#include "util/file_set.h"

// Placeholder until the file-set walker lands.
namespace pak {
void WalkFileSet(const std::string&, uint8_t, uint8_t, bool, const FileSetVisitor&) {}
}  // namespace pak
