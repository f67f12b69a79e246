/*
 * Gathers the command rows of the modules into one table, built on first use and not changed
 * afterwards, and answers lookups and listings from it. Commands added by tests sit in a separate
 * list behind a mutex: find_command falls back to it, while registry and list_commands leave it
 * out. A listing turns each row into a CommandInfo for the given session and then into JSON. The
 * predicates at the end share one convention: an empty optional means the command may run, and a
 * string is the reason it may not.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/modules.h"
#include "engine/command.h"
#include "engine/session.h"

namespace engine::cmd {

namespace {
namespace registry_detail {

std::vector<CommandSpec> build() {
  std::vector<CommandSpec> all;
  // Row by row: a range insert of the spans trips a false overflow warning in GCC 12 at -O3.
  auto add = [&](std::span<const CommandSpec> rows) {
    for (const CommandSpec& row : rows) all.push_back(row);
  };
  // Module order: file, edit, format, sheet, insert, data, formulas, review, view,
  // inspect, extra, draw, spelling; then data.solver; pivot, slicer, whatif; then
  // data.forecastSheet and data.analysisToolPak; print. Each module joins here when
  // it is built.
  add(file::specs());
  add(edit::specs());
  add(format::specs());
  add(sheet::specs());
  add(insert::specs());
  add(data::specs());
  add(formulas::specs());
  add(review::specs());
  add(view::specs());
  add(inspect::specs());
  add(extra::specs());
  add(draw::specs());
  add(spelling::specs());
  add(solver::specs());
  add(pivot::specs());
  add(slicer::specs());
  add(whatif::specs());
  add(forecast::specs());
  add(analysis::specs());
  // The print rows stay last, after every other module's.
  add(print::specs());
  return all;
}

// The vector never changes after build returns, so pointers and spans into it stay valid without a
// lock.
const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> rows = build();  // thread-safe first use
  return rows;
}

struct TestCommands {
  std::mutex lock;
  std::vector<CommandSpec> rows;
};

TestCommands& test_commands() {
  static TestCommands t;
  return t;
}

// Folds A to Z only, whatever the locale: 'Q' is 16 past 'A' and becomes 'q'. Bytes of non-ASCII
// text pass through unchanged, so searches stay case-sensitive there.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

}  // namespace registry_detail
}  // namespace

std::span<const CommandSpec> registry() { return registry_detail::table(); }

// The built-in table is searched first, so a test command reusing a built-in id is never returned.
// The pointer outlives the lock, which is why the test rows must not move.
const CommandSpec* find_command(std::string_view id) {
  for (const CommandSpec& spec : registry_detail::table())
    if (spec.id.size() == id.size() && spec.id == id) return &spec;
  auto& extra = registry_detail::test_commands();
  std::lock_guard guard(extra.lock);
  for (const CommandSpec& spec : extra.rows)
    if (spec.id == id) return &spec;
  return nullptr;
}

void add_test_command(const CommandSpec& spec) {
  auto& extra = registry_detail::test_commands();
  std::lock_guard guard(extra.lock);
  extra.rows.reserve(64);  // records handed out by find_command stay where they are
  // Pushing only below capacity rules out a reallocation; once the list is full, a further command
  // is dropped silently.
  if (extra.rows.size() < extra.rows.capacity()) extra.rows.push_back(spec);
}

nlohmann::json CommandInfo::to_json() const {
  nlohmann::json j = nlohmann::json::object();
  // This key appears only for a disabled command, whereas "shortcut" is always written, as null
  // when there is none.
  if (!enabled) j["disabled_reason"] = disabled_reason.value_or(std::string());
  j["enabled"] = enabled;
  j["id"] = id;
  j["label"] = label;
  j["menu"] = menu;
  j["params"] = params;
  if (shortcut)
    j["shortcut"] = *shortcut;
  else
    j["shortcut"] = nullptr;
  return j;
}

CommandInfo CommandSpec::info(const Session& session) const {
  CommandInfo info;
  info.id = id;
  info.label = label;
  for (std::string_view part : menu.view()) info.menu.emplace_back(part);
  if (shortcut) info.shortcut = std::string(*shortcut);
  info.params = params;
  // A returned string means disabled; otherwise the flag keeps the value CommandInfo starts with.
  if (auto reason = enabled(session)) {
    info.enabled = false;
    info.disabled_reason = std::move(*reason);
  }
  return info;
}

nlohmann::json list_commands(const Session& session, std::optional<std::string_view> search) {
  nlohmann::json out = nlohmann::json::array();
  std::string needle = search ? registry_detail::lower(*search) : std::string();
  for (const CommandSpec& spec : registry_detail::table()) {
    // A row stays if its id or its label contains the needle: "PDF" is lowered to "pdf" and
    // matches an id such as file.exportPdf. An empty search is found in every string, so it lists
    // everything, as no search does.
    if (search && registry_detail::lower(spec.id).find(needle) == std::string::npos &&
        registry_detail::lower(spec.label).find(needle) == std::string::npos)
      continue;
    out.push_back(spec.info(session).to_json());
  }
  return out;
}

std::optional<std::string> always(const Session&) { return std::nullopt; }

std::optional<std::string> has_doc(const Session& s) {
  if (!s.has_doc()) return "no workbook open";
  return std::nullopt;
}

std::optional<std::string> can_undo(const Session& s) {
  // Must come before the indexing below, which needs an open document at the active position.
  if (!s.has_doc()) return "no workbook open";
  if (s.docs[s.active].undo.empty()) return "nothing to undo";
  return std::nullopt;
}

std::optional<std::string> can_redo(const Session& s) {
  if (!s.has_doc()) return "no workbook open";
  if (s.docs[s.active].redo.empty()) return "nothing to redo";
  return std::nullopt;
}

std::optional<std::string> has_clipboard(const Session& s) {
  if (!s.has_doc()) return "no workbook open";
  if (!s.clipboard) return "the clipboard is empty";
  return std::nullopt;
}

}  // namespace engine::cmd
