#include "ui/i18n.h"

#include <array>
#include <cstdlib>

namespace ui::i18n {
namespace {
constexpr std::array<std::string_view, 10> kTags = {"en", "es", "zh", "ja", "ko", "ru", "pt", "de", "cs", "fr"};
}

std::string_view tag(Language l) noexcept { return kTags[static_cast<std::size_t>(l)]; }

std::optional<Language> from_tag(std::string_view text) noexcept {
  std::size_t end = text.find_first_of("-_.@");
  std::string_view primary = text.substr(0, end);
  if (primary.size() != 2) return std::nullopt;
  char lower[2];
  for (int i = 0; i < 2; ++i) {
    char c = primary[static_cast<std::size_t>(i)];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (std::size_t i = 0; i < kTags.size(); ++i)
    if (kTags[i] == std::string_view(lower, 2)) return static_cast<Language>(i);
  return std::nullopt;
}

std::optional<Language> system_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return from_tag(v);
  }
  return std::nullopt;
}

}  // namespace ui::i18n
