#pragma once
// The two preference files, ui.json (interface settings) and prefs.json (engine
// preferences), in the configuration folder. Reading is lenient about unknown and
// missing keys and strict about types; writing goes through a temporary file.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/prefs.h"
#include "ui/i18n.h"
#include "ui/ui_state.h"

namespace ui {
class SheetApp;
}

namespace tallymor {

// $XDG_CONFIG_HOME/tallymor when that is an absolute path, else $HOME/.config/tallymor;
// none when HOME is unset too. Creates nothing.
std::optional<std::filesystem::path> config_dir();
// TALLYMOR_NO_PREFS is set (to anything, the empty text too).
bool prefs_disabled();

namespace prefs {

std::string write_ui_state(const ui::UiState& s);
std::string write_prefs(const engine::Prefs& p);
// A failure names why the file counts as malformed.
std::expected<ui::UiState, std::string> read_ui_state(std::string_view text);
std::expected<engine::Prefs, std::string> read_prefs(std::string_view text);
// The "language" member of a well-formed ui.json when it names a language.
std::optional<ui::i18n::Language> language_member(std::string_view text);

// Start-up: language from the locale, "systemTheme" on, then ui.json and prefs.json
// from `dir` replace what they can. Nothing is reported.
void load(ui::SheetApp& app, const std::optional<std::filesystem::path>& dir,
          std::optional<ui::i18n::Language> locale_language);
// Exit: writes both files; a failure is logged and the other file is still written.
void save(const ui::SheetApp& app, const std::optional<std::filesystem::path>& dir);

// Writes `text` to a temporary file beside `path`, flushes it and renames it over `path`.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace prefs
}  // namespace tallymor
