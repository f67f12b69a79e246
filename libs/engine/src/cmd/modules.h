#pragma once
// The command modules' record lists (each module's .cpp defines its own) and the
// few helpers one module lends another. Private to the engine.
#include <expected>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/command.h"
#include "engine/styles.h"
#include "formula/adjust.h"
#include "model/cell.h"
#include "model/features.h"
#include "model/password.h"
#include "model/style.h"

namespace model::workbook {
class Workbook;
}

namespace engine::cmd::file {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::file

namespace engine::cmd::edit {
std::span<const CommandSpec> specs();
// Typed text to a cell as typed entry makes it; nothing means "remove the cell". A text
// longer than a cell holds is cut as the imports cut it, and `cut` (when given) is set.
std::expected<std::optional<model::cell::Cell>, EngineError> input_to_cell(std::string_view input, std::size_t sheet,
                                                                           std::uint32_t row, std::uint32_t col,
                                                                           model::workbook::Workbook& wb,
                                                                           bool* cut = nullptr);
// The first characters of a text that a cell holds; `cut` is set when some were left out.
std::string_view cell_text(std::string_view text, bool& cut);
// Adds the imports' warning on cut texts to a command's result.
void note_cut_texts(nlohmann::json& result, bool cut);
std::string json_to_input(const nlohmann::json& value);
// Find's text rule: lower case unless `match_case`; "*" and "?" make a wildcard
// pattern (anywhere in the text unless `whole_cell`), else a substring or whole match.
bool matches(std::string_view text, std::string_view pattern, bool match_case, bool whole_cell);
// The whole text against a pattern with "*", "?" and "~" (escape), case-sensitive.
bool wildcard(std::string_view text, std::string_view pattern);
// Applies one reference edit to every formula of every sheet and to every defined name;
// for structural edits the array ranges on the edited sheet follow too.
void rewrite_all_formulas(model::workbook::Workbook& wb, std::string_view sheet_name, const formula::adjust::Edit& edit);
// The same for a series of edits made one after another.
void rewrite_all_formulas(model::workbook::Workbook& wb, std::string_view sheet_name,
                          std::span<const formula::adjust::Edit> edits);
}  // namespace engine::cmd::edit

namespace engine::cmd::sheet {
std::span<const CommandSpec> specs();
// Called with each formula text kept by a sheet's features and the cell its relative
// references count from; returns whether it changed the text.
using FeatureTextFn = std::function<bool(std::string& text, core::addr::CellRef anchor)>;
// Every formula text of the sheet's conditional formats, validations, chart series and
// sources, sparkline and pivot sources and table column formulas; changed records are
// stored back.
void for_each_feature_text(model::workbook::Workbook& wb, std::size_t sheet, const FeatureTextFn& f);
// The reference texts kept by sheet features (conditional formats, validations, charts,
// sparklines, pivot sources) follow a reference edit; part of rewrite_all_formulas.
void rewrite_feature_texts(model::workbook::Workbook& wb, std::string_view sheet_name,
                           const formula::adjust::Edit& edit);
}  // namespace engine::cmd::sheet

namespace engine::cmd::data {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::data

namespace engine::cmd::pivot {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::pivot

namespace engine::cmd::spelling {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::spelling
namespace engine::cmd::review {
std::span<const CommandSpec> specs();
// The one way a new password becomes a stored hash: iterated SHA-512 with a fresh salt
// from the system's random source; fails only when that source is unavailable.
std::expected<model::password::PasswordHash, EngineError> new_password_hash(std::string_view password);
}  // namespace engine::cmd::review

namespace engine::cmd::view {
std::span<const CommandSpec> specs();

// A checked page-setup change: every item absent or already valid (scale 10 to 400,
// texts cut to the stored length). Clear items are the empty optional inside.
struct PageSetupChange {
  using Span = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  std::optional<model::features::Orientation> orientation;
  std::optional<std::string> paper;
  std::array<std::optional<float>, 6> margins;  // left right top bottom header footer
  std::optional<std::uint16_t> scale;
  std::optional<std::uint16_t> fit_width;
  std::optional<std::uint16_t> fit_height;
  std::optional<bool> fit_to_page;
  std::optional<bool> center_h, center_v, gridlines, headings;
  std::optional<std::string> header, footer;
  std::optional<std::optional<core::addr::RangeRef>> print_area;
  std::optional<Span> title_rows, title_cols;
  std::optional<std::vector<std::uint32_t>> row_breaks, col_breaks;
};
// Applies the change in its fixed order (the page-setup command's edit body).
void apply_page_setup(model::features::PrintSettings& print, const PageSetupChange& change);
}  // namespace engine::cmd::view

namespace engine::cmd::formulas {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::formulas

namespace engine::cmd::inspect {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::inspect

namespace engine {
class Session;
}

namespace engine::cmd::format {
std::span<const CommandSpec> specs();
// The effective style of the active document's active cell on its active sheet.
std::expected<model::style::Style, EngineError> active_style(const Session& s);
// The code with one decimal place more (step +1) or fewer (-1); a General code counts
// the places of `value`.
std::string adjust_decimals(std::string_view code, const core::value::Value& value, int step);
// Estimated width in pixels of a text in a font size (points), from per-character factors.
float approx_text_width(float size, std::string_view text, bool bold);
// One colour argument of a command: "auto"/"none"/"automatic", hex text or {"theme", "tint"};
// nothing when absent or unreadable (each caller decides what that means).
std::optional<model::style::Color> color_param(const nlohmann::json* value);
// A partial style (JSON value) laid over `base` with merge_json and read back strictly;
// the error is the reader's message.
std::expected<model::style::Style, std::string> patched_style(const model::style::Style& base,
                                                              const nlohmann::json& patch);
// The new id for each of `current` (same order) under `patch`, each distinct style
// patched once. When any of them cannot be read nothing is interned and the error is
// the first refusal: the command fails as a whole rather than format only some targets.
std::expected<std::vector<model::style::StyleId>, std::string> patch_styles(
    model::style::StyleTable& table, std::span<const model::style::StyleId> current, const nlohmann::json& patch);
}  // namespace engine::cmd::format

namespace engine::cmd::insert {
std::span<const CommandSpec> specs();
// A copy of `params` (an empty object when they are not one) with `key` set to `value`.
nlohmann::json with(const nlohmann::json& params, std::string_view key, const nlohmann::json& value);
// The id a new object takes: one past the largest in use, or the smallest free id when
// the largest is already the top of the range.
std::uint32_t new_object_id(const model::workbook::Workbook& wb);
// Appends `shape` under a new object id to the end of the active sheet's shapes in one
// edit; the result is {"shape": id}.
std::expected<nlohmann::json, EngineError> add_shape(Session& session, model::features::Shape shape);
}  // namespace engine::cmd::insert

namespace engine::cmd::extra {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::extra

namespace engine::cmd::draw {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::draw

namespace engine::cmd::solver {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::solver

namespace engine::cmd::slicer {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::slicer

namespace engine::cmd::whatif {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::whatif

namespace engine::cmd::forecast {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::forecast

namespace engine::cmd::analysis {
std::span<const CommandSpec> specs();
}  // namespace engine::cmd::analysis

namespace engine::cmd::print {
// The print module's rows; they come last in the registry.
std::span<const CommandSpec> specs();
// file.exportPdf; saving to a .pdf path runs it with that path.
std::expected<nlohmann::json, EngineError> export_pdf(Session& session, const nlohmann::json& params);
}  // namespace engine::cmd::print
