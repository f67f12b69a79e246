#pragma once
// The ribbon tabs beyond Home as data and decisions: each tab's controls as a constant
// table, its menus as `MenuItem` rows, and the choices a tab makes from the document
// (labels, outlines, arguments) as plain functions, so all of it is tested without a
// window. The tab bodies in src/ribbon/tab_<name>.cpp draw these tables.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/i18n.h"
#include "ui/icons.h"
#include "ui/ribbon/ribbon.h"

namespace model::workbook {
class Workbook;
}
namespace model::sheet {
class Sheet;
}
namespace model::features {
struct Table;
}
namespace engine {
class DocState;
class Session;
}

namespace ui {
class SheetApp;
}

namespace ui::ribbon {

enum class Ctl : std::uint8_t { Big, Small, Sep };
// What a click does: run `id`, open the dialog `id`, open the menu or popup `id`, or a
// tab-specific action named by `id`.
enum class Act : std::uint8_t { Run, Dialog, Menu, Special };
// Which key-tip badge a control shows (see the badge conventions of the frame).
enum class Badge : std::uint8_t { None, Own, Anchor, Group };

struct Control {
  Ctl kind = Ctl::Big;
  icons::Icon icon{};
  std::string_view label, tooltip;
  bool arrow = false;
  Act act = Act::Run;
  std::string_view id;
  std::string_view args;       // JSON text; empty means {}
  Badge badge = Badge::None;
  std::string_view badge_ids;  // ids separated by one blank
  std::uint8_t column = 0;     // small buttons sharing a nonzero column stack top to bottom
};

// The badge ids of a control, split.
std::vector<std::string> badge_ids(const Control& c);

// What a control or row asks of the app: a command, a dialog, or nothing.
struct Action {
  enum class Kind : std::uint8_t { None, Run, Dialog } kind = Kind::None;
  std::string id;
  std::string args = "{}";  // JSON text
  friend bool operator==(const Action&, const Action&) = default;
};
Action run_action(std::string_view id, std::string args = "{}");
Action dialog_action(std::string_view id, std::string args = "{}");
// The action of a control whose act is Run or Dialog; None otherwise.
Action control_action(const Control& c);

// ---- Insert and Draw ----
std::span<const Control> insert_controls();
std::span<const MenuItem> menu_rows(std::string_view menu);  // by the control's menu id
struct ChartItem {
  std::string_view label, type, subtype;
};
struct ChartButton {
  icons::Icon icon;
  std::string_view tooltip, id;
  std::span<const ChartItem> items;
};
std::span<const ChartButton> chart_buttons();
// {"type": T, "subtype": U}, the subtype always present.
std::string chart_args(std::string_view type, std::string_view subtype);
std::span<const std::string_view> symbol_chars();
// Header & Footer on Insert: `view.pageLayout` unless the active sheet is already in
// page layout (or there is no active sheet); the edit request is set in every case.
std::optional<Action> header_footer_button(const engine::Session& session);

std::span<const Control> draw_controls();
struct Pen {
  std::string_view label, color;
  float width;
};
std::span<const Pen> pens();
// The pen is the session's ink tool in its colour (ASCII case ignored).
bool pen_active(std::string_view ink_tool, std::string_view pen_color, const Pen& pen);
std::string pen_args(const Pen& pen);

// ---- Page Layout ----
std::span<const Control> page_layout_controls();
std::span<const std::string_view> paper_names();
struct SheetOptions {
  bool gridlines_view = true, headings_view = true, gridlines_print = false, headings_print = false;
  bool right_to_left = false;
};
SheetOptions sheet_options(const engine::Session& session);
struct SheetOptionBox {
  std::string_view column, label, command;
  bool SheetOptions::*field;
};
std::span<const SheetOptionBox> sheet_option_boxes();
std::string on_args(bool on);

// ---- Formulas ----
std::span<const Control> formulas_controls();
struct Category {
  std::string_view label, key, keytip;
};
std::span<const Category> categories();
struct FunctionRow {
  std::string shown, name;
};
// The category's functions in catalogue order, each shown in the interface language's
// form unless a visible defined name or table has that text. The localised list is kept
// per language and category; only the user-name check runs per frame.
std::vector<FunctionRow> function_menu(std::string_view category, i18n::Language lang,
                                       const model::workbook::Workbook* wb, std::size_t sheet);
// Names offered by Use in Formula: every scope, stored order, hidden names left out.
std::vector<std::string> formula_names(const model::workbook::Workbook* wb);
// The text Use in Formula starts the edit with.
std::string use_in_formula_text(const std::optional<std::string>& edit_text, std::string_view name);
std::string show_formulas_tooltip();

// ---- Data, Review, Automate ----
std::span<const Control> data_controls();
std::span<const Control> review_controls();
std::span<const Control> automate_controls();
// The label of Protect Sheet and the dialog it opens, from the active sheet's protection.
std::pair<std::string_view, std::string_view> protect_sheet(const engine::Session& session);
// What Protect Workbook does for the active workbook's structure protection.
Action protect_workbook(const engine::Session& session);
std::string comments_toggle_args(bool shown);

// ---- View ----
std::span<const Control> view_controls();
struct ViewState {
  bool ruler_enabled = false, ruler = true, formula_bar = true, gridlines = true, headings = true;
};
ViewState view_state(const engine::Session& session);
// {"viewWidth", "viewHeight"} from the grid area (x, y, width, height), else 1200 × 700.
std::string zoom_to_selection_args(const std::optional<std::array<float, 4>>& grid_rect);
struct ComboRow {
  std::string_view label, key;
};
std::span<const ComboRow> theme_rows();
std::string_view theme_choice(bool system_theme, bool dark);
std::span<const std::uint16_t> scale_rows();
std::string scale_label(std::uint16_t percent);
std::span<const i18n::Language> language_rows();

// ---- Table Design and Chart Design ----
// The first table of the active sheet holding the active cell.
const model::features::Table* active_table(const engine::Session& session);
const model::features::Table* table_at(std::span<const model::features::Table> tables, std::uint32_t row,
                                       std::uint32_t col);
std::span<const Control> table_design_controls();
struct TableOption {
  std::string_view label, command;
  std::uint8_t column;
};
std::span<const TableOption> table_options();
bool table_option_checked(const model::features::Table& t, std::string_view command);
// `table.rename` when the committed text differs from the name, else nothing.
std::optional<Action> rename_table(std::string_view name, std::string_view committed);
std::span<const Control> chart_design_controls();
// The rows of a chart menu ("chart.elements" or "chart.types") with the chart's id.
std::vector<std::pair<std::string_view, Action>> chart_menu(std::string_view menu, std::uint64_t chart);

// ---- Header & Footer ----
std::string_view hf_text_key(bool footer, int page_kind);
struct HfPreset {
  std::string shown, code;
};
// The seven presets; only "(none)" is translated.
std::vector<HfPreset> hf_presets(i18n::Language lang, std::string_view sheet_name, std::string_view title);
std::string hf_preset_args(std::size_t sheet, bool footer, int page_kind, std::string_view code);
struct HfField {
  icons::Icon icon;
  std::string_view label, tooltip, code;
};
std::span<const HfField> hf_fields();

// The open header or footer edit as the tab reads it, and the edit's operations.
struct HfEditView {
  std::size_t sheet = 0;
  bool footer = false;
  int page_kind = 0;  // 0 ordinary, 1 even pages, 2 first page
};
struct HfEditOps {
  std::function<void(std::string_view code)> insert_field;
  std::function<void(bool footer)> go_to;
  std::function<void(std::string_view option, bool on)> set_option;
  std::function<void()> cancel;
};

}  // namespace ui::ribbon
