#include "util/upper_case.h"

namespace pak {

const UpperTableType kBuiltInUpperTable = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,
};

UpperTableType UpperTable = kBuiltInUpperTable;

namespace detail {
namespace {
std::array<uint8_t, 256> MakeUpperMap(const UpperTableType& table) {
  std::array<uint8_t, 256> map{};
  for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) map[c] = static_cast<uint8_t>(c - 0x20);
  for (int c = 0x80; c <= 0xA5; ++c) map[c] = table[c - 0x80];
  return map;
}
}  // namespace

std::array<uint8_t, 256> UpperMap = MakeUpperMap(kBuiltInUpperTable);
}  // namespace detail

void StartUpperTable() {
  UpperTable = kBuiltInUpperTable;
  detail::UpperMap = detail::MakeUpperMap(UpperTable);
}

Text UpperText(const Text& text) {
  char upper[Text::kMaxLength];
  for (size_t i = 0; i < text.Length(); ++i) {
    upper[i] = static_cast<char>(UpperChar(static_cast<uint8_t>(text.Data()[i])));
  }
  return Text(std::string_view(upper, text.Length()));
}

}  // namespace pak
