#pragma once
// The interface languages and their two-letter tags.
#include <optional>
#include <string_view>

namespace ui::i18n {

enum class Language { En, Es, Zh, Ja, Ko, Ru, Pt, De, Cs, Fr };

std::string_view tag(Language l) noexcept;
// A language from a tag or locale name: "de", "pt-BR", "ja_JP.UTF-8", "FR"; the primary
// subtag decides, in any ASCII letter case.
std::optional<Language> from_tag(std::string_view text) noexcept;
// The language of the system locale (LC_ALL, LC_MESSAGES, LANG), when it names one.
std::optional<Language> system_language();

}  // namespace ui::i18n
