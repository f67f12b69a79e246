#pragma once
// The engine session: open documents, preferences, the engine clipboard, the
// journal and the requests commands leave for the interface. Every command runs
// through Session::run / Session::execute.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "calc/recalc.h"
#include "engine/error.h"
#include "engine/prefs.h"
#include "engine/selection.h"

namespace model::workbook {
class Workbook;
}

namespace engine {

using core::addr::CellRef;
using core::addr::RangeRef;
using selection::Selection;
using WorkbookPtr = std::shared_ptr<model::workbook::Workbook>;
using Json = nlohmann::json;
using JsonPtr = std::shared_ptr<const nlohmann::json>;

// Process-wide document ids, starting at 1, never reused.
extern std::atomic<std::uint64_t> NEXT_UID;

struct HistoryEntry {
  std::string label;
  WorkbookPtr workbook;
  Selection selection;
};

struct Clipboard {
  WorkbookPtr workbook;
  std::string text;
  std::vector<RangeRef> ranges;
  std::size_t sheet = 0;
  RangeRef range;
  RangeRef origin;
  std::uint64_t doc = 0;
  bool cut = false;
};

struct UiRequest {
  struct OpenDialog {
    std::string dialog;
    JsonPtr params;
  };
  struct ShowMessage {
    std::string text;
  };
  struct StartEdit {
    std::optional<std::string> text;
  };
  struct OpenExternal {
    std::string text;
  };
  std::variant<OpenDialog, ShowMessage, StartEdit, OpenExternal> v;
};

struct FormatPainter {
  WorkbookPtr workbook;
  std::size_t sheet = 0;
  RangeRef range;
  bool sticky = false;
};

struct JournalEntry {
  std::string id;
  JsonPtr params;
};

class DocState {
 public:
  WorkbookPtr workbook;
  calc::recalc::Calc calc;
  Selection selection;
  std::vector<HistoryEntry> undo;
  std::vector<HistoryEntry> redo;
  std::optional<std::string> path;
  WorkbookPtr saved;
  std::string title;
  std::vector<Selection> sheet_selections;
  std::vector<std::pair<std::string, std::string>> unlocked_ranges;
  std::uint64_t revision = 1;
  std::uint64_t id = 0;

  // DocState::new: recalculates the workbook fully and counts as unchanged.
  static DocState create(model::workbook::Workbook workbook, std::optional<std::string> path, std::string title);

  bool changed() const noexcept { return workbook != saved; }
  std::string display_title() const;
  void wb_switch_sheet(std::size_t sheet);
  // Writes the interface's top-left cell of each listed sheet and the active cell into the workbook.
  void store_view(const std::vector<std::pair<std::size_t, CellRef>>& views);
  // The workbook for change: copied first when another owner shares it.
  model::workbook::Workbook& workbook_mut();
  // Lends the formula results of each sheet of `wb` that no workbook holds but `wb` and
  // this document's undo and redo steps (CellStore::lend_results): the next edit writes
  // its results over them in place instead of copying the bands, and a step put back
  // computes them again (recalc_restored).
  void lend_history_results(const model::workbook::Workbook& wb) const;
  // Rebuilds `calc` for a workbook put back from an undo or redo step or a snapshot,
  // computing every formula again when later edits wrote over the results it lent;
  // `outgoing`, the workbook it replaced, lends its own when only the history holds it.
  void recalc_restored(const model::workbook::Workbook* outgoing);
};

class Session {
 public:
  std::vector<DocState> docs;
  std::optional<Clipboard> clipboard;
  Prefs prefs;
  std::vector<JournalEntry> journal;
  std::vector<UiRequest> ui_requests;
  std::optional<FormatPainter> format_painter;
  JsonPtr last_find;
  // Hidden windows by document id, most recently hidden last (ids stay right when a
  // document before them closes); commands report positions.
  std::vector<std::uint64_t> hidden;
  std::string ink_tool;
  std::string pen_color;
  // While recording actions: the journal's append count when recording began.
  std::optional<std::uint64_t> recording;
  // Step lists (compact JSON) that automate.newScript wrote in this session: a script
  // whose steps are not among them came with a workbook. Only ever grows, so a failed
  // command has nothing here to put back.
  std::set<std::string> written_scripts;
  std::size_t active = 0;
  double pen_width = 0;
  // Review switches the interface reads when it draws: the comments pane and every note shown.
  bool show_comments = false;
  bool show_all_notes = false;
  // Page-layout rulers switched off (an application setting, not saved).
  bool rulers_hidden = false;

  Session();
  ~Session();
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;

  // The handler's result, or the error's text.
  std::expected<Json, std::string> run(std::string_view id, const Json& params);
  // The same with parameters the caller gives up: the journal keeps them without a copy.
  std::expected<Json, std::string> run(std::string_view id, Json&& params);
  // Runs a command. One run from outside is one journal entry and at most one undo
  // step: a command a handler runs in turn is not journalled (script steps excepted,
  // see execute_step) and leaves an undo step only when no command around it is undoable.
  std::expected<Json, EngineError> execute(std::string_view id, const Json& params);
  std::expected<Json, EngineError> execute(std::string_view id, Json&& params);
  // A script step: run from inside a command, yet journalled like a command of its own.
  std::expected<Json, EngineError> execute_step(std::string_view id, const Json& params);
  // What `execute` checks before a handler runs: the command is known, available now and
  // its parameters well formed. For a command whose work is done off this thread (a print
  // run drawn in the background).
  std::optional<EngineError> admit(std::string_view id, const Json& params) const;
  // Journals such a command once its work succeeded, as `execute` journals a run from outside.
  void journal_run(std::string_view id, const Json& params);
  // Journal entries ever appended (the journal itself drops its oldest entries).
  std::uint64_t journal_appended() const noexcept { return journal_appended_; }

  std::size_t new_workbook();
  void close_document(std::size_t index);
  bool has_doc() const noexcept { return active < docs.size(); }
  std::expected<DocState*, EngineError> doc_mut();
  const DocState* doc() const noexcept { return has_doc() ? &docs[active] : nullptr; }
  // The CommandInfo of every registry record, in registry order (a JSON array).
  Json commands() const;

 private:
  // `owned`, when given, holds `params` and is journalled as it is.
  std::expected<Json, EngineError> execute_shared(std::string_view id, const Json& params, JsonPtr owned);
  // Appends one entry (the parameters without secrets when `secret`), dropping the oldest
  // entries that recording does not keep when the journal is full.
  void journal_append(std::string_view id, const Json& params, JsonPtr owned, bool secret);

  std::uint64_t journal_appended_ = 0;  // appends ever made, to undo a failed run's nested appends
  std::uint32_t depth_ = 0;            // commands running inside one another
  bool step_ = false;                  // the next nested command is a script step
  bool undo_owned_ = false;            // an undoable command around this one keeps the undo step
};

namespace cmd {
// The journal copy of parameters: every key whose name contains "password" in any
// letter case is left out, at any depth.
Json journal_params(const Json& params);
}  // namespace cmd

}  // namespace engine
