#pragma once
// The ten interface languages, their tags and the translation of interface texts.
// Interface texts are written in English where they are drawn and translated at that
// moment with `tr`; a context prefix ending in "|" ("Options|Save") tells apart words
// that languages word differently and is never shown.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ui::platform {
class Memory;
}

namespace ui::i18n {

enum class Language : std::uint8_t { En, Es, Zh, Ja, Ko, Ru, Pt, De, Cs, Fr };

inline constexpr std::size_t kLanguageCount = 10;

std::string_view tag(Language l) noexcept;
// The name the language pickers show, written in the language itself.
std::string_view display_name(Language l) noexcept;
// A language from a tag or locale name ("de", "pt-BR", "ja_JP.UTF-8", " EN "): the part
// before the first "-" or "_", trimmed, in any ASCII letter case, must be one of the tags.
std::optional<Language> from_tag(std::string_view text) noexcept;
// The language of the system locale (LC_ALL, LC_MESSAGES, LANG), when it names one.
std::optional<Language> system_language();

// The text to show for an English interface text: the table's translation, else the
// part after the last "|" (the whole text when it has none). Never allocates.
std::string_view tr(Language l, std::string_view text) noexcept;

// The language the drawing code uses this frame, kept in the toolkit's widget memory.
Language current(platform::Memory& memory) noexcept;
void set_current(platform::Memory& memory, Language l);

// One row of a translation table: an English key and its text.
struct Entry {
  std::string_view key;
  std::string_view text;
};

// Every key the tables translate, in catalogue order.
std::span<const std::string_view> keys() noexcept;
// The rows of a language's table (empty for English), in catalogue order.
std::span<const Entry> rows(Language l) noexcept;

namespace es { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace zh { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace ja { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace ko { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace ru { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace pt { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace de { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace cs { std::optional<std::string_view> translate(std::string_view key) noexcept; }
namespace fr { std::optional<std::string_view> translate(std::string_view key) noexcept; }

}  // namespace ui::i18n
