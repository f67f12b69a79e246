#pragma once
// The decisions of the custom dialog pages, kept out of the widgets so that they run
// headless: command search keys, the Insert Function list, the analysis tools and their
// defaults, the macro list, Format Cells' tables and changed members, the rules list,
// the chart choices and the spelling walk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/analysis_tools.h"
#include "ui/dialogs/state.h"
#include "ui/icons.h"

namespace engine {
class Session;
}

namespace ui::dialogs {

// --- Command search ---

// Arrow Down / Arrow Up on a list of `rows` results: never past the last row (0 with no
// rows), never below 0.
std::size_t search_step(std::size_t selected, std::size_t rows, bool down, bool up) noexcept;
// The command accepting runs: the selected row's identifier, none when the index lies
// outside the rows.
std::optional<std::string> search_accepted(std::span<const std::array<std::string, 3>> rows, std::size_t selected);

// --- Insert Function ---

inline constexpr std::size_t kFunctionRows = 300;

struct FunctionRow {
  std::size_t entry = 0;  // position in the catalogue
  std::string name;       // the display name (localised when asked)
  std::string category;
};

// The kept entries of the catalogue in its order: all with an empty query, else those whose
// display name or else description contains the query (ASCII case ignored); at most 300.
std::vector<FunctionRow> function_rows(std::span<const nlohmann::json> catalogue, std::string_view query,
                                       bool spanish);
// "{:18} {}": the name padded to 18 characters and the category.
std::string function_row_label(const FunctionRow& row);
// The text editing starts with: the edited formula with the call appended when the edit
// text begins with "=", else "=" and the call.
std::string function_start(std::string_view name_to_type, const std::string* edit_text);

// --- Analysis tools ---

using AnalysisTool = engine::analysis::ToolName;
std::span<const AnalysisTool> analysis_tools() noexcept;
// The tool of this identifier (exactly), or null.
const AnalysisTool* analysis_tool(std::string_view id) noexcept;
// The starting values of a tool's form for the selection's A1 text.
nlohmann::json toolpak_defaults(std::string_view selection, std::string_view tool);
// The input rows of a tool's form; empty for an unknown tool.
std::vector<Field> tool_fields(std::string_view tool);
// The tool a dialog's values name, or null (the picker shows).
const AnalysisTool* chosen_tool(const nlohmann::json& values) noexcept;
// The picker's OK: when "pick" names a tool, the values become its defaults; whether they did.
bool toolpak_choose(Dialog& d, std::string_view selection);
// Typing into an output box writes it and moves the output choice to its row.
void toolpak_output_typed(nlohmann::json& values, std::string_view key, std::string text);
// "Replace" on the already-holds-data question: rerun with "overwrite".
void toolpak_replace(nlohmann::json& values);

// --- Macros ---

struct MacroLine {
  std::string name;  // "(unnamed)" without a text name
  std::string note;  // "— VBA project (preserved, not run)" or "— {} step{}"
};
std::vector<MacroLine> macro_lines(const nlohmann::json& data);

// --- Format Cells ---

struct NumberCategory {
  std::string_view name;
  std::string_view code;
};
std::span<const NumberCategory> number_categories() noexcept;
std::span<const std::string_view> sample_codes() noexcept;
// The members of `after` that differ from `before`, nested objects compared member by
// member; null when nothing differs. A member `after` lacks comes back null.
nlohmann::json style_changes(const nlohmann::json& before, const nlohmann::json& after);
// The rotation slider's value: stacked text (255) shows as 0.
int rotation_shown(int stored) noexcept;

// --- Conditional formatting rules manager ---

struct RuleRow {
  std::string label;  // "{}. {}  applies to {}"
};
// The active sheet's rules read from the document, without running a command.
std::vector<RuleRow> rule_rows(const engine::Session& session);
std::string rule_label(std::size_t index, std::string_view kind, std::span<const std::string> ranges);
// The name of a rule kind as its JSON form writes it ("CellIs", ...).
std::string_view rule_kind_name(std::size_t variant_index) noexcept;

// --- Insert Chart ---

struct ChartChoice {
  std::string type;
  std::string subtype;
  std::string label;
};
// The 20 built-in kinds of "All Charts".
std::span<const ChartChoice> all_chart_choices();
// The list of the dialog's current page.
std::vector<ChartChoice> chart_choices(const Dialog& d);
// Within the list: selects the row and writes its "type" and "subtype"; outside nothing.
void select_chart(Dialog& d, std::size_t row);
icons::Icon chart_icon(std::string_view type) noexcept;
// The chart index an `insert.chart` answer names, when it is a whole number below 2^32.
std::optional<std::uint32_t> inserted_chart(const nlohmann::json& answer) noexcept;

// --- Spelling ---

struct SpellingIssue {
  std::string cell;
  std::string word;
  std::vector<std::string> suggestions;
};
std::vector<SpellingIssue> spelling_issues(const nlohmann::json& data);
// Whether the sheet's selection still has to move to issue `index` (once per issue
// reached; records it in the values).
bool spelling_needs_select(nlohmann::json& values, std::size_t index);
// The suggestion chosen for the current word, empty when none: "pick" only while the word
// offers it, so a word without suggestions can only be ignored, added or edited in its cell.
std::string spelling_pick(const nlohmann::json& values, const SpellingIssue& issue);
// Moves to the next issue; a choice stays with the word it was made for.
void spelling_next(nlohmann::json& values, std::size_t& index);

}  // namespace ui::dialogs
