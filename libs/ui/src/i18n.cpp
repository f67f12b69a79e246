/*
 * Chooses the interface language and translates its texts. A language comes from a tag or from the
 * environment, and the one in use is stored in the widget memory, where it is read back with
 * English as the default. Translation asks that language's table and falls back to the English
 * text itself.
 */
#include "ui/i18n.h"

#include <array>
#include <cstdlib>

#include "core/text.h"
#include "i18n/table.h"
#include "ui/platform/memory.h"

namespace ui::i18n {
namespace {

// The order must follow the Language enum, because tag() indexes by its value and from_tag() casts
// the index back. kNames depends on the same order.
constexpr std::array<std::string_view, kLanguageCount> kTags = {"en", "es", "zh", "ja", "ko", "ru", "pt", "de", "cs", "fr"};
constexpr std::array<std::string_view, kLanguageCount> kNames = {
    "English", "Español", "简体中文", "日本語", "한국어", "Русский", "Português (Brasil)", "Deutsch", "Čeština", "Français"};

// Where the frame's language lives in the widget memory.
constexpr std::string_view kCurrentKey = "i18n#current";

// Source texts may carry a prefix before a bar, which must not be displayed: "menu|Open" gives
// "Open".
std::string_view after_last_bar(std::string_view text) noexcept {
  auto bar = text.rfind('|');
  return bar == std::string_view::npos ? text : text.substr(bar + 1);
}

}  // namespace

std::string_view tag(Language l) noexcept { return kTags[static_cast<std::size_t>(l)]; }
std::string_view display_name(Language l) noexcept { return kNames[static_cast<std::size_t>(l)]; }

// Reads the part before the first "-" or "_" and ignores case, so "pt_BR.UTF-8" gives "pt". A
// primary part that isn't two characters long, such as "C", gives nothing.
std::optional<Language> from_tag(std::string_view text) noexcept {
  std::string_view t = core::text::trim(text);
  std::string_view primary = t.substr(0, t.find_first_of("-_"));
  if (primary.size() != 2) return std::nullopt;
  char lower[2];
  for (std::size_t i = 0; i < 2; ++i) {
    char c = primary[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (std::size_t i = 0; i < kTags.size(); ++i)
    if (kTags[i] == std::string_view(lower, 2)) return static_cast<Language>(i);
  return std::nullopt;
}

std::optional<Language> system_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // The first variable that is set and non-empty decides, even if its tag is unknown: LC_ALL=C
    // with LANG=de_DE yields no language.
    if (v && *v) return from_tag(v);
  }
  return std::nullopt;
}

// The table is asked with the full text, prefix included, so the same word can have different
// translations. The fallback is a view into the caller's text and is valid only as long as that
// text is.
std::string_view tr(Language l, std::string_view text) noexcept {
  std::optional<std::string_view> hit;
  switch (l) {
    case Language::En: break;
    case Language::Es: hit = es::translate(text); break;
    case Language::Zh: hit = zh::translate(text); break;
    case Language::Ja: hit = ja::translate(text); break;
    case Language::Ko: hit = ko::translate(text); break;
    case Language::Ru: hit = ru::translate(text); break;
    case Language::Pt: hit = pt::translate(text); break;
    case Language::De: hit = de::translate(text); break;
    case Language::Cs: hit = cs::translate(text); break;
    case Language::Fr: hit = fr::translate(text); break;
  }
  return hit ? *hit : after_last_bar(text);
}

Language current(platform::Memory& memory) noexcept {
  const auto* v = memory.get<Language>(kCurrentKey);
  return v ? *v : Language::En;
}

void set_current(platform::Memory& memory, Language l) { memory.insert(kCurrentKey, l); }

// English has no rows because its texts are the keys themselves.
std::span<const Entry> rows(Language l) noexcept {
  switch (l) {
    case Language::En: return {};
    case Language::Es: return detail::es_rows();
    case Language::Zh: return detail::zh_rows();
    case Language::Ja: return detail::ja_rows();
    case Language::Ko: return detail::ko_rows();
    case Language::Ru: return detail::ru_rows();
    case Language::Pt: return detail::pt_rows();
    case Language::De: return detail::de_rows();
    case Language::Cs: return detail::cs_rows();
    case Language::Fr: return detail::fr_rows();
  }
  return {};
}

}  // namespace ui::i18n
