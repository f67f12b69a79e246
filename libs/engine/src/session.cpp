#include "engine/session.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/command.h"
#include "model/workbook.h"

namespace engine {

std::atomic<std::uint64_t> NEXT_UID{1};

namespace {
namespace session_detail {

constexpr std::size_t kJournalLimit = 10'000;
constexpr std::size_t kJournalDrop = 5'000;
constexpr std::size_t kUndoLimit = 100;
// What a command that ran out of memory reports, in place of the allocator's own word.
constexpr std::string_view kOutOfMemory = "There isn't enough memory to complete this command.";

bool has_password_word(std::string_view key) {
  static constexpr std::string_view word = "password";
  if (key.size() < word.size()) return false;
  for (std::size_t i = 0; i + word.size() <= key.size(); ++i) {
    bool eq = true;
    for (std::size_t k = 0; k < word.size() && eq; ++k) {
      char c = key[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      eq = c == word[k];
    }
    if (eq) return true;
  }
  return false;
}

Json strip_secrets(const Json& v) {
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!has_password_word(it.key())) out[it.key()] = strip_secrets(it.value());
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(strip_secrets(e));
    return out;
  }
  return v;
}

// Matches the JSON readers' nesting limit; copying, printing and journaling parameters
// recurse once per level, so deeper ones are refused before anything touches them.
constexpr std::size_t kMaxParamDepth = 128;

// Walks the parameters without recursion: too deep a nesting or a text (value or key)
// that is not valid UTF-8 is refused, naming the top-level key it sits under. Numbers,
// booleans and nulls are not queued unless too deep (a list of 20,000 points is read
// in place); `secret` tells whether any key names a password, so that the journal keeps
// the many parameters without one as they are.
std::optional<EngineError> check_params(std::string_view id, const Json& params, bool& secret) {
  struct Item {
    const Json* v;
    std::size_t depth;
    std::string_view key;
  };
  secret = false;
  std::vector<Item> todo{{&params, 0, {}}};
  // A list of numbers, booleans and nulls that is not too deep has nothing to refuse.
  auto plain = [](const Json& e, std::size_t depth) {
    if (!e.is_array() || depth + 1 > kMaxParamDepth) return false;
    for (const auto& x : e)
      if (x.is_structured() || x.is_string()) return false;
    return true;
  };
  auto queue = [&](const Json& e, std::size_t depth, std::string_view key) {
    if (plain(e, depth)) return;
    if (e.is_structured() || e.is_string() || depth > kMaxParamDepth) todo.push_back({&e, depth, key});
  };
  while (!todo.empty()) {
    Item it = todo.back();
    todo.pop_back();
    if (it.depth > kMaxParamDepth)
      return EngineError::invalid_params(std::string(id), fmt::format("parameters nested deeper than {} levels", kMaxParamDepth));
    auto bad_text = [&](std::string_view key) {
      return EngineError::invalid_params(std::string(id), fmt::format("`{}` is not valid UTF-8", core::text::valid_utf8(key) ? key : "?"));
    };
    if (it.v->is_string()) {
      if (!core::text::valid_utf8(it.v->get_ref<const std::string&>())) return bad_text(it.key);
    } else if (it.v->is_object()) {
      for (auto e = it.v->begin(); e != it.v->end(); ++e) {
        std::string_view key = it.depth == 0 ? std::string_view(e.key()) : it.key;
        if (!core::text::valid_utf8(e.key())) return bad_text(key);
        secret = secret || has_password_word(e.key());
        queue(e.value(), it.depth + 1, key);
      }
    } else if (it.v->is_array()) {
      for (const auto& e : *it.v) queue(e, it.depth + 1, it.key);
    }
  }
  return std::nullopt;
}

std::string trim_ellipsis(std::string_view label) {
  static constexpr std::string_view dots = "\xE2\x80\xA6";  // "…"
  while (label.ends_with(dots)) label.remove_suffix(dots.size());
  return std::string(label);
}

// Everything a handler can change in the session except the documents' recalculation
// states, which are rebuilt from the restored workbooks instead of copied.
struct DocSnapshot {
  WorkbookPtr workbook;
  Selection selection;
  std::vector<HistoryEntry> undo, redo;
  std::optional<std::string> path;
  WorkbookPtr saved;
  std::string title;
  std::vector<Selection> sheet_selections;
  std::vector<std::pair<std::string, std::string>> unlocked_ranges;
  std::uint64_t revision = 0, id = 0;
};

struct SessionSnapshot {
  std::vector<DocSnapshot> docs;
  std::optional<Clipboard> clipboard;
  Prefs prefs;
  std::vector<UiRequest> ui_requests;
  std::optional<FormatPainter> format_painter;
  JsonPtr last_find;
  std::vector<std::uint64_t> hidden;
  std::string ink_tool, pen_color;
  std::optional<std::uint64_t> recording;
  bool rulers_hidden = false;
  std::size_t active = 0;
  double pen_width = 0;
  std::size_t journal_size = 0;
};

}  // namespace session_detail
}  // namespace

// ------------------------------------------------------------------- DocState

DocState DocState::create(model::workbook::Workbook workbook, std::optional<std::string> path, std::string title) {
  DocState d;
  d.calc.recalc_all(workbook);
  d.workbook = std::make_shared<model::workbook::Workbook>(std::move(workbook));
  d.saved = d.workbook;
  const auto& wb = *d.workbook;
  CellRef at{};
  if (wb.active_sheet < wb.sheets.size()) at = wb.sheets[wb.active_sheet]->view_active;
  d.selection = Selection::at(at);
  d.path = std::move(path);
  d.title = std::move(title);
  d.revision = 1;
  d.id = NEXT_UID.fetch_add(1);
  return d;
}

std::string DocState::display_title() const {
  if (path) {
    std::filesystem::path p(*path);
    if (p.has_filename()) {
      std::string name = p.filename().string();
      // Invalid UTF-8 bytes become U+FFFD.
      std::string out;
      for (std::size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= name.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (ok) {
          out.append(name, i, n);
          i += n;
        } else {
          out += "\xEF\xBF\xBD";
          ++i;
        }
      }
      return out;
    }
  }
  return title;
}

model::workbook::Workbook& DocState::workbook_mut() {
  if (workbook.use_count() > 1) workbook = std::make_shared<model::workbook::Workbook>(*workbook);
  return *workbook;
}

void DocState::lend_history_results(const model::workbook::Workbook& wb) const {
  // Lent results come back by computing them again, which gives the same values only
  // when nothing depends on when it is computed: not with volatile formulas (RAND, NOW,
  // and functions this program lacks, whose cached file values would be lost), nor with
  // circular references or iteration, whose values depend on the values before; nor in
  // manual calculation, where what a step shows is not what computing it gives.
  if (!calc.graph.volatile_ids().empty() || !calc.circular.empty() || !calc.unsettled.empty() ||
      wb.calc.iterative || wb.calc.mode == model::workbook::CalcMode::Manual)
    return;
  // Each sheet of `wb` with the number of workbooks among `wb` and the history holding it:
  // a sheet held by as many owners as that is held by nothing else.
  std::unordered_map<const model::sheet::Sheet*, long> held;
  for (const auto& s : wb.sheets) held.emplace(s.get(), 0);
  std::unordered_set<const model::workbook::Workbook*> owners{&wb};
  for (const auto* list : {&undo, &redo})
    for (const auto& e : *list)
      if (e.workbook) owners.insert(e.workbook.get());
  for (const auto* owner : owners)
    for (const auto& s : owner->sheets)
      if (auto it = held.find(s.get()); it != held.end()) ++it->second;
  for (const auto& s : wb.sheets)
    if (s.use_count() == held[s.get()]) s->cells.lend_results();
}

void DocState::recalc_restored(const model::workbook::Workbook* outgoing) {
  if (outgoing && outgoing != workbook.get()) lend_history_results(*outgoing);
  // The formulas whose results later edits wrote over are computed again, with what
  // depends on them, as an edit of them would; the other values are this workbook's own.
  std::vector<calc::recalc::CellKey> stale;
  for (std::size_t s = 0; s < workbook->sheets.size(); ++s)
    for (CellRef c : workbook->sheets[s]->cells.overwritten_formulas()) stale.push_back({s, c});
  // A fresh graph, under the document's own settings; RAND goes on with its sequence.
  calc = calc.fresh();
  calc.rebuild(*workbook);
  if (!stale.empty()) {
    calc::recalc::Calc::ResultsInPlace in_place(calc);
    calc.cells_changed(*workbook, stale);
  }
  // Its values are right again, and the document reads them.
  for (const auto& s : workbook->sheets) s->cells.keep_results();
}

void DocState::wb_switch_sheet(std::size_t sheet) {
  if (sheet >= workbook->sheets.size() || sheet == workbook->active_sheet) return;
  if (sheet_selections.size() < workbook->sheets.size()) sheet_selections.resize(workbook->sheets.size());
  std::size_t old = workbook->active_sheet;
  if (old < sheet_selections.size()) sheet_selections[old] = selection;
  bool unchanged = !changed();
  workbook_mut().active_sheet = sheet;
  if (unchanged) saved = workbook;
  selection = sheet < sheet_selections.size() ? sheet_selections[sheet] : Selection{};
}

void DocState::store_view(const std::vector<std::pair<std::size_t, CellRef>>& views) {
  const auto& wb = *workbook;
  auto active_differs = [&] {
    return wb.active_sheet < wb.sheets.size() && wb.sheets[wb.active_sheet]->view_active != selection.active;
  };
  bool any = active_differs();
  for (const auto& [i, cell] : views)
    if (i < wb.sheets.size() && wb.sheets[i]->view_top_left != cell) any = true;
  if (!any) return;
  bool unchanged = !changed();
  auto& w = workbook_mut();
  for (const auto& [i, cell] : views)
    if (i < w.sheets.size() && w.sheets[i]->view_top_left != cell) w.sheet_mut(i)->view_top_left = cell;
  if (w.active_sheet < w.sheets.size() && w.sheets[w.active_sheet]->view_active != selection.active)
    w.sheet_mut(w.active_sheet)->view_active = selection.active;
  if (unchanged) saved = workbook;
}

// -------------------------------------------------------------------- Session

Session::Session() = default;
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

std::expected<DocState*, EngineError> Session::doc_mut() {
  if (!has_doc()) return std::unexpected(EngineError::no_workbook());
  return &docs[active];
}

std::size_t Session::new_workbook() {
  std::uint64_t n = 1;
  for (bool again = true; again;) {
    again = false;
    for (const auto& d : docs)
      if (!d.path && d.title == fmt::format("Book{}", n)) {
        ++n;
        again = true;
        break;
      }
  }
  auto wb = model::workbook::Workbook::create();
  std::uint32_t want = std::min<std::uint32_t>(prefs.sheets_in_new_workbook, 255);
  while (wb.sheets.size() < want)
    wb.add_sheet(model::sheet::Sheet::create(wb.next_sheet_name()));
  docs.push_back(DocState::create(std::move(wb), std::nullopt, fmt::format("Book{}", n)));
  active = docs.size() - 1;
  return active;
}

void Session::close_document(std::size_t index) {
  if (index >= docs.size()) return;
  docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(index));
  if (active >= docs.size()) active = docs.empty() ? 0 : docs.size() - 1;
}

Json Session::commands() const { return cmd::list_commands(*this, std::nullopt); }

std::expected<Json, std::string> Session::run(std::string_view id, const Json& params) {
  auto r = execute(id, params);
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

std::expected<Json, std::string> Session::run(std::string_view id, Json&& params) {
  auto r = execute(id, std::move(params));
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

std::expected<Json, EngineError> Session::execute(std::string_view id, const Json& params) {
  return execute_shared(id, params, nullptr);
}

std::expected<Json, EngineError> Session::execute(std::string_view id, Json&& params) {
  if (params.is_null()) params = Json::object();
  auto owned = std::make_shared<const Json>(std::move(params));
  return execute_shared(id, *owned, owned);
}

std::expected<Json, EngineError> Session::execute_shared(std::string_view id, const Json& params_in, JsonPtr owned) {
  using namespace session_detail;
  const cmd::CommandSpec* spec = cmd::find_command(id);
  if (!spec) return std::unexpected(EngineError::unknown_command(std::string(id)));
  if (auto reason = spec->enabled(*this)) return std::unexpected(EngineError::unavailable(std::string(id), *reason));
  bool secret = false;
  if (auto err = check_params(id, params_in, secret)) return std::unexpected(std::move(*err));

  struct Snap {
    WorkbookPtr workbook;
    Selection selection;
    std::uint64_t id;
  };
  std::optional<Snap> snap;
  if (has_doc()) snap = Snap{docs[active].workbook, docs[active].selection, docs[active].id};

  // The whole session as it was, for an internal failure of the handler.
  SessionSnapshot whole;
  whole.docs.reserve(docs.size());
  for (const auto& d : docs)
    whole.docs.push_back(DocSnapshot{d.workbook, d.selection, d.undo, d.redo, d.path, d.saved, d.title,
                                     d.sheet_selections, d.unlocked_ranges, d.revision, d.id});
  whole.clipboard = clipboard;
  whole.prefs = prefs;
  whole.ui_requests = ui_requests;
  whole.format_painter = format_painter;
  whole.last_find = last_find;
  whole.hidden = hidden;
  whole.ink_tool = ink_tool;
  whole.pen_color = pen_color;
  whole.recording = recording;
  whole.rulers_hidden = rulers_hidden;
  whole.active = active;
  whole.pen_width = pen_width;
  std::uint64_t appended_before = journal_appended_;

  const Json empty = Json::object();
  const Json& params = params_in.is_null() ? empty : params_in;

  // Only the outermost command, or a script step, is journalled; only the outermost
  // undoable one leaves an undo step, so one undo takes back all its handler did.
  const bool journal_it = depth_ == 0 || std::exchange(step_, false);
  const bool owns_undo = spec->undoable && !undo_owned_;
  const bool owned_before = std::exchange(undo_owned_, undo_owned_ || spec->undoable);
  std::expected<Json, EngineError> result = std::unexpected(EngineError::msg(""));
  std::optional<std::string> failure;
  ++depth_;
  try {
    result = spec->handler(*this, params);
  } catch (const std::bad_alloc&) {
    failure = std::string(kOutOfMemory);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure->empty()) failure = "panic";
  } catch (...) {
    failure = "panic";
  }
  --depth_;
  undo_owned_ = owned_before;
  if (failure) {
    // Put back everything the handler changed: documents (their workbooks, selections,
    // history, paths and counters), the clipboard, requests and the other session state.
    std::vector<DocState> restored;
    restored.reserve(whole.docs.size());
    for (auto& s : whole.docs) {
      auto live = std::find_if(docs.begin(), docs.end(), [&](const DocState& d) { return d.id == s.id; });
      // The recalculation state is rebuilt even when the workbook was not swapped: a
      // failure inside the commit's recalculation leaves the failed edit in the graph,
      // and maybe its results in the bands the workbook lent.
      DocState d;
      if (live != docs.end()) d = std::move(*live);
      const WorkbookPtr outgoing = std::exchange(d.workbook, std::move(s.workbook));
      d.selection = std::move(s.selection);
      d.undo = std::move(s.undo);
      d.redo = std::move(s.redo);
      d.path = std::move(s.path);
      d.saved = std::move(s.saved);
      d.title = std::move(s.title);
      d.sheet_selections = std::move(s.sheet_selections);
      d.unlocked_ranges = std::move(s.unlocked_ranges);
      d.revision = s.revision;
      d.id = s.id;
      d.recalc_restored(outgoing.get());
      restored.push_back(std::move(d));
    }
    docs = std::move(restored);
    clipboard = std::move(whole.clipboard);
    prefs = std::move(whole.prefs);
    ui_requests = std::move(whole.ui_requests);
    format_painter = std::move(whole.format_painter);
    last_find = std::move(whole.last_find);
    hidden = std::move(whole.hidden);
    ink_tool = std::move(whole.ink_tool);
    pen_color = std::move(whole.pen_color);
    recording = whole.recording;
    rulers_hidden = whole.rulers_hidden;
    active = whole.active;
    pen_width = whole.pen_width;
    // Journal entries appended by nested commands of the failed run go too.
    std::uint64_t extra = journal_appended_ - appended_before;
    journal.resize(journal.size() - std::min<std::uint64_t>(extra, journal.size()));
    journal_appended_ = appended_before;
    return std::unexpected(EngineError::internal(std::string(id), *failure));
  }

  if (result && spec->journaled && journal_it) journal_append(id, params, std::move(owned), secret);
  if (owns_undo && snap) {
    auto doc = std::find_if(docs.begin(), docs.end(), [&](const DocState& d) { return d.id == snap->id; });
    if (doc != docs.end() && doc->workbook != snap->workbook) {
      bool full = doc->undo.size() >= kUndoLimit;
      doc->undo.push_back(HistoryEntry{trim_ellipsis(spec->label), std::move(snap->workbook), std::move(snap->selection)});
      if (full) doc->undo.erase(doc->undo.begin());
      doc->redo.clear();
      ++doc->revision;
    }
  }
  return result;
}

void Session::journal_append(std::string_view id, const Json& params, JsonPtr owned, bool secret) {
  using namespace session_detail;
  bool full = journal.size() >= kJournalLimit;
  JsonPtr kept = secret ? std::make_shared<const Json>(cmd::journal_params(params))
                 : owned ? std::move(owned)
                         : std::make_shared<const Json>(params);
  journal.push_back(JournalEntry{std::string(id), std::move(kept)});
  ++journal_appended_;
  if (full) {
    // Entries made since recording began are what the recording saves: never dropped.
    std::size_t drop = kJournalDrop;
    if (recording && *recording <= journal_appended_) {
      std::uint64_t since = journal_appended_ - *recording;
      drop = static_cast<std::size_t>(std::min<std::uint64_t>(drop, journal.size() - std::min<std::uint64_t>(since, journal.size())));
    }
    journal.erase(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(drop));
  }
}

std::optional<EngineError> Session::admit(std::string_view id, const Json& params) const {
  const cmd::CommandSpec* spec = cmd::find_command(id);
  if (!spec) return EngineError::unknown_command(std::string(id));
  if (auto reason = spec->enabled(*this)) return EngineError::unavailable(std::string(id), *reason);
  bool secret = false;
  return session_detail::check_params(id, params, secret);
}

void Session::journal_run(std::string_view id, const Json& params) {
  const cmd::CommandSpec* spec = cmd::find_command(id);
  if (!spec || !spec->journaled || depth_ != 0) return;
  bool secret = false;
  if (session_detail::check_params(id, params, secret)) return;
  journal_append(id, params.is_null() ? Json::object() : params, nullptr, secret);
}

std::expected<Json, EngineError> Session::execute_step(std::string_view id, const Json& params) {
  const bool was = std::exchange(step_, true);
  auto r = execute(id, params);
  step_ = was;
  return r;
}

namespace cmd {
Json journal_params(const Json& params) { return session_detail::strip_secrets(params); }
}  // namespace cmd

}  // namespace engine
