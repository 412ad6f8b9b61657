#include "util/upper_case.h"

namespace pak {

Text UpperText(const Text& text) {
  char upper[Text::kMaxLength];
  for (size_t i = 0; i < text.Length(); ++i) {
    upper[i] = static_cast<char>(UpperChar(static_cast<uint8_t>(text.Data()[i])));
  }
  return Text(std::string_view(upper, text.Length()));
}

}  // namespace pak
