// The custom pages' decisions, without widgets.
#include "page_logic.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/addr.h"
#include "core/text.h"
#include "engine/session.h"
#include "numfmt/decimal.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace ui::dialogs::pages {

using nlohmann::json;

namespace page_logic_detail {

// Works on the half-open range [a, b): a text of blanks only makes a meet b and gives an empty
// string. The casts matter because std::isspace is undefined for negative char values.
std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// The result points into v, so it must not be used after that member is erased or v is replaced. A
// missing key and a v that is no object both give null, which lets callers treat them alike.
const json* find(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// The Base64 text of bytes, standard alphabet with padding.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes remain and are padded with zero bits. The single byte 0x4D becomes 0x4D0000,
  // whose first two groups are 19 and 16, so the output is "TQ==".
  if (i < bytes.size()) {
    std::uint32_t n = std::uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= std::uint32_t(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace page_logic_detail

using page_logic_detail::find;
using page_logic_detail::trim;

std::string text_of(const json& v, std::string_view key) {
  const json* m = find(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

bool flag_of(const json& v, std::string_view key) {
  const json* m = find(v, key);
  return m && m->is_boolean() && m->get<bool>();
}

// ------------------------------------------------------------------ pick from list

std::vector<PickEntry> pick_list_entries(const SheetApp& app) {
  std::vector<PickEntry> out;
  const auto* doc = app.session.doc();
  if (!doc || !doc->workbook) return out;
  const auto* sheet = doc->workbook->sheet(doc->workbook->active_sheet);
  if (!sheet) return out;
  core::addr::CellRef at = doc->selection.active;
  std::set<std::string, std::less<>> seen;
  // Walks upward from the row above the active cell. The test runs before the decrement, so row 3
  // visits 2, 1 and 0, and an active cell in row 0 visits nothing without wrapping.
  for (std::uint32_t row = at.row; row-- > 0;) {
    core::value::Value v = sheet->value(core::addr::CellRef{row, at.col}).scalar();
    if (v.is_empty()) break;
    // Most cells repeat an entry: look texts up without making a copy first.
    if (v.is_text() && seen.contains(v.as_text())) continue;
    std::string label = v.display();
    // Entries are distinct by their shown label: if a number and a text display alike, only the
    // one nearer to the active cell is kept.
    if (!seen.insert(label).second) continue;
    // A text is entered as text: the apostrophe keeps "007" and "=A1" from being read.
    std::string input = v.is_text() ? "'" + label : label;
    out.push_back({std::move(label), std::move(input)});
  }
  std::sort(out.begin(), out.end(), [](const PickEntry& a, const PickEntry& b) { return a.label < b.label; });
  return out;
}

// ------------------------------------------------------------------ save a copy

std::string save_copy_format(const json& values) {
  const json* f = find(values, "format");
  return f && f->is_string() ? f->get<std::string>() : std::string("xlsx");
}

// Formats other than "csv" and "html" end in file.saveAs. The returned view refers to a string
// literal, so it stays valid after the call.
std::pair<std::string_view, json> save_copy_command(const json& values, const std::string& path) {
  std::string format = save_copy_format(values);
  if (format == "csv") return {"file.exportCsv", json{{"path", path}}};
  if (format == "html") return {"file.exportHtml", json{{"path", path}}};
  // A copy: the document keeps its own path and unsaved state.
  return {"file.saveAs", json{{"path", path}, {"copy", true}}};
}

bool save_copy_picked(SheetApp& app, Dialog& d, Picked picked) {
  if (!picked) {
    // The dialog stays, so the path can be typed.
    app.message = MessageBox{"Save a Copy",
                             "No file picker could be shown (" + picked.error() + "). Type the copy's path in the box.",
                             false, std::nullopt};
    return false;
  }
  // No path, or an empty one, is a cancelled pick: nothing is written, and the dialog still
  // closes.
  if (*picked && !(*picked)->empty()) {
    auto [command, params] = save_copy_command(*d.values, **picked);
    app.run_or_alert(command, params);
  }
  return true;
}

// ------------------------------------------------------------------ pickers

std::optional<bool> pick_for_dialog(SheetApp& app, Dialog& d, std::function<Picked()> pick,
                                    std::function<bool(SheetApp&, Dialog&, Picked)> apply) {
  // State shared by this call and the picker's callback, held by shared_ptr because the callback
  // can outlive the call. `later` is false while pick_beside is still running; `now` keeps an
  // answer that arrives in that time.
  struct Waiting {
    bool later = false;
    std::optional<Picked> now;
  };
  auto waiting = std::make_shared<Waiting>();
  const bool beside = app.pick_beside(std::move(pick), [waiting, id = d.id, apply](SheetApp& a, Picked picked) {
    // An answer that comes before pick_beside returns is only stored here; the last line of the
    // function then applies it to d directly.
    if (!waiting->later) {
      waiting->now = std::move(picked);
      return;
    }
    // The dialog is back in its slot, or under one an agent opened meanwhile.
    std::unique_ptr<Dialog>* above = nullptr;
    // Searches the open dialog and the chain of return_to dialogs below it by id, since d itself
    // may have been moved or closed by now. `above` is the pointer that owns `at`, or null for the
    // top dialog. Without a match the answer is dropped.
    for (Dialog* at = a.dialog ? &*a.dialog : nullptr; at; above = &at->return_to, at = at->return_to.get()) {
      if (at->id != id) continue;
      if (!apply(a, *at, std::move(picked))) return;
      // A covered dialog is unlinked by giving its return_to to the owner above: closing B in A,
      // B, C leaves A, C. The top dialog is moved out and its slot emptied before put_back
      // receives it. Either way `at` is no longer valid, so the loop must end here.
      if (above) {
        *above = std::move(at->return_to);
      } else {
        Dialog closing = std::move(*a.dialog);
        a.dialog.reset();
        put_back(a, std::move(closing), false);
      }
      return;
    }
  }, SheetApp::PickFor::Workbook);
  if (beside) {
    // From here on the callback has to find the dialog itself, because the reference d may not
    // outlive this frame.
    waiting->later = true;
    return std::nullopt;
  }
  // Neither a picker beside the window nor an immediate answer: the dialog stays open.
  if (!waiting->now) return false;
  return apply(app, d, std::move(*waiting->now));
}

// ------------------------------------------------------------------ insert picture

std::optional<std::string> take_picked_picture(Dialog& d) {
  if (!d.picture_inbox) return std::nullopt;
  std::optional<std::pair<std::string, std::vector<std::uint8_t>>> picked;
  {
    // The lock covers only taking the bytes out of the shared list; the slower Base64 encoding
    // below runs without it.
    std::lock_guard lock(d.picture_inbox->first);
    auto& list = d.picture_inbox->second;
    if (list.empty()) return std::nullopt;
    // The newest answer is at the back; older ones are discarded with the clear.
    picked = std::move(list.back());
    list.clear();
  }
  // One answer ends the request, so the next frame returns at the first line. This happens before
  // the size check, so a refused picture is reported once and the earlier values stay as they
  // were.
  d.picture_inbox.reset();
  // The limit counts raw bytes, before Base64 makes them a third longer: exactly 16777216 bytes
  // still pass.
  if (picked->second.size() > kPictureMaxBytes) return std::string("Choose a PNG or JPEG no larger than 16 MB.");
  json& v = *d.values;
  v.erase("path");
  v["alt"] = picked->first;
  v["base64"] = page_logic_detail::base64(picked->second);
  return std::nullopt;
}

void choose_picture_path(json& values, const std::string& path) {
  values.erase("base64");
  std::string name;
  // Only '/' separates folders: "/a/b.png" gives "b.png", and a path without a slash is used
  // whole. A name that is not valid UTF-8 leaves the description empty.
  auto slash = path.find_last_of('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!core::text::valid_utf8(name)) name.clear();
  values["alt"] = name;
  values["path"] = path;
}

bool picture_picked(SheetApp&, Dialog& d, Picked picked) {
  // A cancelled pick and a picker error both leave the values unchanged.
  if (picked && *picked) choose_picture_path(*d.values, **picked);
  return false;
}

// ------------------------------------------------------------------ goal seek

std::expected<json, std::string> goal_seek_params(const json& values) {
  std::string to = text_of(values, "to");
  auto n = decimal_number(to);
  // A target that is no number would be sought as 0 and reported as found.
  if (!n) return std::unexpected(std::string("To value must be a number."));
  return json{{"set", text_of(values, "set")}, {"to", *n}, {"changing", text_of(values, "changing")}};
}

std::string shown_value(const json& v) {
  if (v.is_number()) {
    const double x = v.get<double>();
    // Falls back to the JSON number text when the formatter returns nothing for 11 characters.
    return numfmt::decimal::format_general_fit(11, x).value_or(v.dump());
  }
  if (v.is_boolean()) return v.get<bool>() ? "TRUE" : "FALSE";
  if (v.is_string()) {
    // For example "#DIV/0!" and "#NAME?" stay bare, while "#1" and "abc" get quotes.
    const auto& t = v.get_ref<const std::string&>();
    // Errors read as they do in a cell; other texts are quoted, as in a formula.
    if (t.starts_with('#') && (t.ends_with('!') || t.ends_with('?') || t == "#N/A")) return t;
    return "\"" + t + "\"";
  }
  if (v.is_array()) {
    // A one-row array is a list of values; a list of rows is a table.
    const bool rows = !v.empty() && std::all_of(v.begin(), v.end(), [](const json& r) { return r.is_array(); });
    // [[1,2],[3,4]] reads {1,2;3,4} and [1,2] reads {1,2}. An array mixing rows and plain values
    // takes the plain branch, where an inner array gets its own braces through the recursion.
    std::string out = "{";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += rows ? ";" : ",";
      if (rows) {
        for (std::size_t j = 0; j < v[i].size(); ++j) out += (j ? "," : "") + shown_value(v[i][j]);
      } else {
        out += shown_value(v[i]);
      }
    }
    return out + "}";
  }
  if (v.is_null()) return "null";
  return v.dump();
}

std::string goal_seek_toast(const json& result) {
  const json* v = find(result, "value");
  return "Goal Seeking found a solution: " + (v ? shown_value(*v) : std::string("null"));
}

// ------------------------------------------------------------------ journal and reports

std::string cut_chars(std::string_view text, std::size_t max, std::string_view tail) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them counts whole characters
    // and keeps the cut from falling inside one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Reached only at the start of character max + 1, so a text of exactly max characters is
    // returned whole: with max 3, "abc" stays and "abcd" becomes "abc" plus the tail.
    if (chars == max) return std::string(text.substr(0, i)) + std::string(tail);
    ++chars;
  }
  return std::string(text);
}

namespace page_logic_detail {
// A copy whose long texts are shortened: the line is cut anyway, and a file sent as
// Base64 would otherwise be written out in full.
json clipped(const json& v, std::size_t cut) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // The size in bytes is at least the number of characters, so this test can only spare short
    // texts the work; cut_chars makes the exact decision.
    return s.size() > cut ? json(cut_chars(s, cut, "")) : v;
  }
  if (v.is_array() || v.is_object()) {
    // Containers are rebuilt member by member, so texts at any depth are shortened; object keys
    // are kept in full.
    json out = v.is_array() ? json::array() : json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (v.is_array())
        out.push_back(clipped(*it, cut));
      else
        out[it.key()] = clipped(*it, cut);
    }
    return out;
  }
  return v;
}
}  // namespace page_logic_detail

std::vector<std::string> journal_lines(const engine::Session& session, std::size_t max, std::size_t cut) {
  std::vector<std::string> out;
  const auto& j = session.journal;
  // The newest entry is at the back of the journal, so counting down gives newest first and stops
  // at max lines.
  for (std::size_t k = j.size(); k-- > 0 && out.size() < max;) {
    const auto& e = j[k];
    // Clipping to cut + 1 keeps the line too long on purpose: a 201-character text with cut 200
    // still exceeds the limit, so cut_chars below adds its "…".
    std::string line = e.id + " " + (e.params ? page_logic_detail::clipped(*e.params, cut + 1).dump() : std::string("null"));
    out.push_back(cut_chars(line, cut));
  }
  return out;
}

std::string report_text(const json* data) {
  if (!data) return "null";
  return data->dump(2);
}

// ------------------------------------------------------------------ sort

std::string sort_column_text(std::string_view typed) { return core::text::ascii_upper(typed); }

void sort_remove_level(json& levels, std::size_t index) {
  // The last level always stays, and an index past the end is ignored, because erase needs an
  // iterator to an existing element.
  if (!levels.is_array() || levels.size() < 2 || index >= levels.size()) return;
  levels.erase(levels.begin() + static_cast<std::ptrdiff_t>(index));
}

json sort_new_level() { return json{{"column", "B"}, {"order", "asc"}}; }

json sort_params(const json& values) {
  const json* h = find(values, "header");
  const json* l = find(values, "levels");
  // A missing or mistyped "header" counts as true and missing levels become an empty array;
  // "range" is left out entirely unless it is a string.
  json p{{"header", h && h->is_boolean() ? h->get<bool>() : true}, {"keys", l && l->is_array() ? *l : json::array()}};
  if (const json* r = find(values, "range"); r && r->is_string()) p["range"] = *r;
  return p;
}

// ------------------------------------------------------------------ find and replace

json find_params(json& values) {
  json& v = values;
  v["what"] = text_of(v, "what");
  v["with"] = text_of(v, "with");
  v["matchCase"] = flag_of(v, "matchCase");
  v["wholeCell"] = flag_of(v, "wholeCell");
  // Anything other than "workbook", including a missing value, becomes "sheet".
  v["within"] = text_of(v, "within") == "workbook" ? "workbook" : "sheet";
  // "with" is normalised above but not returned, since it is no part of the search.
  return json{{"what", v["what"]}, {"matchCase", v["matchCase"]}, {"wholeCell", v["wholeCell"]}, {"within", v["within"]}};
}

std::string find_result_label(const json& e) {
  return text_of(e, "sheet") + "  " + text_of(e, "cell") + "  " + text_of(e, "value");
}

// ------------------------------------------------------------------ solver

std::string solver_value_text(const json* v) {
  if (!v) return {};
  // A string is returned without the quotes that dump would add; a number such as 5 reads "5".
  return v->is_string() ? v->get<std::string>() : v->dump();
}

bool solver_can_solve(const json& values) { return !trim(solver_value_text(find(values, "objective"))).empty(); }

bool solver_add_constraint(json& values) {
  std::string lhs = trim(solver_value_text(find(values, "newLhs")));
  if (lhs.empty()) return false;
  std::string op = solver_value_text(find(values, "newOp"));
  // "int" and "bin" take no right side: A1 with "int" gives "A1 int", while A1, "<=" and 10 give
  // "A1 <= 10".
  std::string tail = op == "int" || op == "bin" ? std::string() : " " + trim(solver_value_text(find(values, "newRhs")));
  // operator[] adds a null member when the key is missing, which the next line turns into an
  // array.
  json& list = values["constraints"];
  if (!list.is_array()) list = json::array();
  list.push_back(lhs + " " + op + tail);
  // Only the two sides are cleared; "newOp" keeps its choice for the next constraint.
  values["newLhs"] = "";
  values["newRhs"] = "";
  return true;
}

bool solver_delete_constraint(json& values, std::size_t selected_row) {
  auto it = values.find("constraints");
  if (it == values.end() || !it->is_array() || selected_row >= it->size()) return false;
  it->erase(it->begin() + static_cast<std::ptrdiff_t>(selected_row));
  return true;
}

json solver_undo_mark(const SheetApp& app) {
  const auto* doc = app.session.doc();
  // A null mark is no object, so solver_step_is_newest answers false for it.
  if (!doc) return nullptr;
  return json{{"doc", doc->id}, {"revision", doc->revision}, {"steps", doc->undo.size()}};
}

bool solver_step_is_newest(const SheetApp& app, const json& values) {
  const json* mark = find(values, "undoMark");
  const auto* doc = app.session.doc();
  if (!mark || !mark->is_object() || !doc || doc->undo.empty()) return false;
  // A missing or mistyped member gives nullopt, which equals no number, so a damaged mark never
  // matches.
  auto num = [&](const char* k) -> std::optional<std::uint64_t> {
    const json* m = find(*mark, k);
    if (!m || !m->is_number_unsigned()) return std::nullopt;
    return m->get<std::uint64_t>();
  };
  // Any later step raises the revision, so an unchanged one means the solver's is on top.
  return num("doc") == doc->id && num("revision") == doc->revision && num("steps") == doc->undo.size();
}

// ------------------------------------------------------------------ select data

bool select_data_marked(const json& values, std::int64_t index) {
  const json* r = find(values, "remove");
  if (!r || !r->is_array()) return false;
  for (const auto& e : *r)
    if (e.is_number_integer() && e.get<std::int64_t>() == index) return true;
  return false;
}

void select_data_toggle(json& values, std::int64_t index) {
  json list = json::array();
  if (const json* r = find(values, "remove"); r && r->is_array()) list = *r;
  // Unmarking drops every copy of the index: toggling 2 in [2,5,2] leaves [5], and toggling it
  // again gives [5,2].
  if (select_data_marked(values, index)) {
    json kept = json::array();
    for (const auto& e : list)
      if (!(e.is_number_integer() && e.get<std::int64_t>() == index)) kept.push_back(e);
    list = std::move(kept);
  } else {
    list.push_back(index);
  }
  values["remove"] = std::move(list);
}

std::optional<json> select_data_params(const json& values) {
  const json* chart = find(values, "chart");
  json p{{"chart", chart ? *chart : json(nullptr)}};
  std::string range = text_of(values, "range");
  std::string cats = text_of(values, "categories");
  bool range_changed = range != text_of(values, "range0");
  // A new range takes precedence over removal marks; the two are not sent together.
  if (range_changed) {
    p["range"] = range;
  } else if (const json* r = find(values, "remove"); r && r->is_array() && !r->empty()) {
    p["removeSeries"] = *r;
  }
  // Categories go along when they were edited, even to an empty text. Unchanged ones are repeated
  // only beside a new range, and only when not empty.
  if (cats != text_of(values, "categories0") || (range_changed && !cats.empty())) p["categories"] = cats;
  // "chart" is present from the start, so a size of one means that nothing was changed.
  if (p.size() == 1) return std::nullopt;
  return p;
}

// ------------------------------------------------------------------ names

std::string name_value_text(const json& entry) {
  const json* v = find(entry, "value");
  // Cut to 30 characters with an empty tail, so no ellipsis marks the cut in the grid.
  return cut_chars(v ? shown_value(*v) : std::string("null"), 30, "");
}

// "oldName" and "oldScope" start out equal to "name" and "scope", and still hold the entry's
// identity if those two are edited.
json edit_name_args(const json& entry) {
  std::string name = text_of(entry, "name");
  std::string scope = text_of(entry, "scope");
  return json{{"name", name},
              {"scope", scope},
              {"comment", text_of(entry, "comment")},
              {"refersTo", text_of(entry, "refersTo")},
              {"oldName", name},
              {"oldScope", scope}};
}

std::string allow_edit_line(const json& r) {
  std::string line = text_of(r, "title") + ": " + text_of(r, "range");
  // "unlocked" matters only for a range with a password; without one neither note is added.
  if (flag_of(r, "password")) line += flag_of(r, "unlocked") ? " (password, unlocked)" : " (password)";
  return line;
}

std::optional<json> comment_records(const SheetApp& app) {
  const auto* doc = app.session.doc();
  if (!doc || !doc->workbook) return std::nullopt;
  const auto* sheet = doc->workbook->sheet(doc->workbook->active_sheet);
  json out = json::array();
  // A document without an active sheet gives an empty array, unlike the missing document above,
  // which gives nothing.
  if (!sheet) return out;
  // Stored rows count from zero, so row 4 is written as 5 in the cell name.
  for (const auto& [at, c] : sheet->comments)
    out.push_back(json{{"cell", core::addr::col_to_letters(at.col) + std::to_string(at.row + 1)},
                       {"author", c.author},
                       {"text", c.text}});
  return out;
}

}  // namespace ui::dialogs::pages
