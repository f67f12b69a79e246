// What the insert commands attach to one cell: hyperlinks, an appended symbol and
// sparklines.
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/insert_parts.h"
#include "cmd/modules.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace engine::cmd::insert {

namespace {
namespace cells_detail {

using core::addr::CellRef;
using core::value::Value;
using nlohmann::json;

constexpr std::string_view kNoSheet = "no such sheet";
constexpr std::string_view kSparkline = "insert.sparkline";
constexpr std::uint8_t kHyperlinkTheme = 10;
constexpr std::uint8_t kSparklineTheme = 4;

}  // namespace cells_detail
}  // namespace

// One of three things happens. With `remove` the link is erased, without `target` the link dialog
// is requested, otherwise the link is written. `remove` is tested first, so a call that carries
// both `remove` and `target` erases.
Result insert_link(Session& session, const nlohmann::json& params) {
  using namespace cells_detail;
  auto sheet = target_sheet(session, params);
  if (!sheet) return std::unexpected(sheet.error());
  auto cell = cell_param_on(session, params, "cell", *sheet);
  if (!cell) return std::unexpected(cell.error());
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  // Without a `cell` parameter the active cell of the selection is the one edited.
  const CellRef at = cell->value_or(doc->selection.active);

  if (bool_param(params, "remove") == true) {
    // Only the link entry goes. The cell keeps its text and its style, the link colour and
    // underline included.
    auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
      auto sp = ctx.sheet_mut(*sheet);
      if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
      (*sp)->hyperlinks.erase(at);
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return json();
  }
  auto target = str_param(params, "target");
  if (!target) {
    // Nothing in the workbook changes here: the request is queued for the user interface and the
    // command returns null JSON.
    session.ui_requests.push_back(UiRequest{UiRequest::OpenDialog{"insertLink", std::make_shared<const json>(json::object())}});
    return json();
  }
  model::features::Hyperlink link{std::string(*target), std::nullopt};
  if (auto tip = str_param(params, "tooltip")) link.tooltip = std::string(*tip);
  const auto text = str_param(params, "text");
  // Declared outside the lambda because the lambda sets it by reference and the result is written
  // from it after the transaction.
  bool cut = false;
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    const auto* current = ctx.workbook.sheet(*sheet);
    if (!current) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    // The link look is laid over the cell's present style, so its fill, borders and number format
    // stay; just the font colour and underline differ.
    const model::style::StyleId style = ctx.workbook.styles.derive(current->style_id(at), [](model::style::Style& s) {
      s.font.color = model::style::Color::theme(kHyperlinkTheme, 0);
      s.font.underline = model::style::Underline::Single;
    });
    auto sp = ctx.sheet_mut(*sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    model::sheet::Sheet& s = **sp;
    // Given text replaces the content, an empty cell shows the target, and a filled cell keeps its
    // content. With no `text`, a cell holding 12 stays 12 and is only restyled.
    if (text)
      s.set_cell(at, model::cell::Cell(Value(edit::cell_text(*text, cut)), {}, style));
    else if (s.value(at).is_empty())
      s.set_cell(at, model::cell::Cell(Value(link.target), {}, style));
    else
      s.set_style(at, style);
    // The link is moved away here, so this must stay below the branches that read `link.target`.
    s.hyperlinks.insert_or_assign(at, std::move(link));
    ctx.changed.emplace_back(*sheet, at);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  json result;
  edit::note_cut_texts(result, cut);
  return result;
}

// The symbol is added by entering the cell anew: its current input plus `char` goes through
// `cell.set`, which then does the writing. The cell is the active one; an empty cell gets just the
// symbol, and a missing `char` enters the old input again.
Result insert_symbol(Session& session, const nlohmann::json& params) {
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const std::string ch(str_param(params, "char").value_or(""));
  const CellRef at = doc->selection.active;
  const auto& wb = *doc->workbook;
  const auto* sheet = wb.sheet(static_cast<std::size_t>(wb.active_sheet));
  const model::cell::Cell* cell = sheet ? sheet->cells.get(at) : nullptr;
  std::string input = cell ? cell->input_text() : std::string();
  // A text stays text: typed again, 12 and "%" would be read as 0.12 and "=x" as a formula.
  if (cell && !cell->formula && cell->value.is_text() &&
      wb.styles.get(cell->style).num_fmt.code() != "@")
    input.insert(input.begin(), '\'');
  // The text 12 with the symbol % is sent as '12%. In a cell formatted "@", the text format, it is
  // sent as 12% without the apostrophe, since that format already keeps input as text.
  return session.execute("cell.set", nlohmann::json{{"cell", at.a1()}, {"input", input + ch}});
}

// Works on the active sheet. Both `range` and `location` must be given, and a cell holds at most
// one sparkline after the edit.
Result insert_sparkline(Session& session, const nlohmann::json& params) {
  using namespace cells_detail;
  auto source = str_param(params, "range");
  if (!source) return std::unexpected(bad(std::string(kSparkline), "missing `range`"));
  const DocState* doc = session.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto sheet = static_cast<std::size_t>(doc->workbook->active_sheet);
  auto location = cell_param_on(session, params, "location", sheet);
  // Two separate failures: an address that cannot be used is an error from the parser, while an
  // absent one comes back as an empty optional and is reported below.
  if (!location) return std::unexpected(location.error());
  if (!*location) return std::unexpected(bad(std::string(kSparkline), "missing `location`"));
  model::features::Sparkline spark;
  spark.cell = **location;
  spark.source = std::string(*source);
  // A missing type compares unequal to both words, so it ends as a line, as does an unknown word.
  const auto type = str_param(params, "type");
  spark.kind = type == "winLoss"  ? model::features::SparklineKind::WinLoss
               : type == "column" ? model::features::SparklineKind::Column
                                  : model::features::SparklineKind::Line;
  spark.color = model::style::Color::theme(kSparklineTheme, 0);
  spark.markers = bool_param(params, "markers").value_or(false);
  auto done = edit_transaction(session, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    auto sp = ctx.sheet_mut(sheet);
    if (!sp) return std::unexpected(EngineError::msg(std::string(kNoSheet)));
    auto& list = (*sp)->sparklines;
    // The sparkline already in this cell is dropped before the new one is added. The test reads
    // `spark.cell`, so it has to run before `spark` is moved into the list.
    std::erase_if(list, [&](const model::features::Sparkline& s) { return s.cell == spark.cell; });
    list.push_back(std::move(spark));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return json();
}

}  // namespace engine::cmd::insert
