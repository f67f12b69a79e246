// Scripts: named lists of commands kept in the workbook, written by hand, recorded from
// the journal, listed, replayed and deleted.
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/extra_parts.h"
#include "engine/extra.h"
#include "engine/params.h"
#include "engine/session.h"
#include "engine/transaction.h"
#include "model/workbook.h"

namespace engine::cmd::extra {

namespace {
namespace scripts_detail {

using nlohmann::json;

// A replay stops after this many entries and drops the rest without an error. Entries that
// run_script skips use up the limit too.
constexpr std::size_t kMaxSteps = 100'000;
// Both the recorder and the replay pass over ids with this prefix, so a script neither stores nor
// starts script commands, and a replay cannot call itself.
constexpr std::string_view kAutomate = "automate.";
constexpr std::string_view kUntrusted = "Scripts that came with a workbook can't use files or close documents.";

// Invalid UTF-8 is replaced rather than thrown on, as a plain dump would do. The text doubles as
// the lookup key in `written_scripts`, so new_script and run_script must both build it here or
// equal steps would stop matching.
std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// A script that came with a workbook may not reach files or close documents.
bool reaches_outside(std::string_view id, const json& params) {
  // The presence of a top-level `path` key is enough, whatever its value or the command.
  return id == "file.close" || (params.is_object() && params.contains("path"));
}

}  // namespace scripts_detail
}  // namespace

Result new_script(Session& s, const nlohmann::json& params) {
  using namespace scripts_detail;
  auto name = str_param(params, "name");
  if (!name) return std::unexpected(bad("automate.newScript", "missing `name`"));
  json steps = json::array();
  if (params.contains("commands")) {
    steps = params["commands"];
    if (!steps.is_array()) return std::unexpected(bad("automate.newScript", "`commands` must be an array"));
  }
  std::string key(*name);
  // Taken before the transaction body moves `steps` into the store, since afterwards there would
  // be nothing left to serialise.
  std::string text = compact(steps);
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    json store = stash_get(ctx.workbook, kScriptsKey);
    // A store that reads but is no object holds no scripts worth keeping.
    if (!store.is_object()) store = json::object();
    // A script already stored under this name is replaced.
    store[key] = std::move(steps);
    stash_set(ctx.workbook, kScriptsKey, store);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // Reached only once the transaction has succeeded. The key is the text of the steps, not the
  // name, because run_script compares content: a stored script whose steps have since changed no
  // longer matches.
  s.written_scripts.insert(std::move(text));
  return json{{"name", key}};
}

Result run_script(Session& s, const nlohmann::json& params) {
  using namespace scripts_detail;
  auto name = str_param(params, "name");
  if (!name) return std::unexpected(bad("automate.runScript", "missing `name`"));
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  json store = stash_get(*doc->workbook, kScriptsKey);
  auto found = store.is_object() ? store.find(std::string(*name)) : store.end();
  if (!store.is_object() || found == store.end() || !found->is_array())
    return std::unexpected(bad("automate.runScript", "no such script"));
  // The loop works on its own copy, and `doc` is not touched again, so a step that edits or closes
  // the workbook cannot pull the list away midway.
  const json steps = std::move(*found);
  // Compares the whole list, including entries beyond the step limit, once before the first step
  // runs.
  const bool trusted = s.written_scripts.contains(compact(steps));
  std::uint64_t ran = 0;
  const std::size_t count = std::min(steps.size(), kMaxSteps);
  for (std::size_t i = 0; i < count; ++i) {
    const json& step = steps[i];
    std::string id;
    // The step's parameters are read where they are stored, not copied.
    static const json kNone;
    // A step without `params` passes null on. An entry that is no object runs with an empty id and
    // null, leaving execute_step to answer for it.
    const json* found_params = &kNone;
    if (step.is_object()) {
      if (auto c = step.find("command"); c != step.end() && c->is_string()) id = c->get<std::string>();
      if (auto p = step.find("params"); p != step.end()) found_params = &*p;
    }
    const json& step_params = *found_params;
    // Skipped entries do not count towards `ran`.
    if (step.is_object() && id.starts_with(kAutomate)) continue;
    if (!trusted && reaches_outside(id, step_params)) return std::unexpected(EngineError::msg(std::string(kUntrusted)));
    auto r = s.execute_step(id, step_params);
    // The first failing step ends the run and its error is returned. Nothing here undoes the steps
    // that ran before it.
    if (!r) return std::unexpected(std::move(r.error()));
    ++ran;
  }
  return json{{"ran", ran}};
}

// Lists the stored scripts in key order, giving 0 steps for an entry that is no array. A VBA
// project is appended as one more row, marked as not executed and with its size.
Result all_scripts(Session& s, const nlohmann::json&) {
  const DocState* doc = s.doc();
  if (!doc) return std::unexpected(EngineError::no_workbook());
  const auto& wb = *doc->workbook;
  nlohmann::json store = stash_get(wb, kScriptsKey);
  nlohmann::json out = nlohmann::json::array();
  if (store.is_object())
    for (auto it = store.begin(); it != store.end(); ++it)
      out.push_back(nlohmann::json{{"name", it.key()}, {"steps", it->is_array() ? it->size() : 0}});
  if (wb.vba_project)
    out.push_back(nlohmann::json{
        {"executed", false}, {"kind", "vba"}, {"name", "(VBA)"}, {"size", wb.vba_project->size()}, {"steps", 0}});
  return out;
}

Result delete_script(Session& s, const nlohmann::json& params) {
  auto name = str_param(params, "name");
  if (!name) return std::unexpected(bad("automate.deleteScript", "missing `name`"));
  std::string key(*name);
  auto done = edit_transaction(s, [&](Ctx& ctx) -> std::expected<void, EngineError> {
    nlohmann::json store = stash_get(ctx.workbook, kScriptsKey);
    // Erasing an unknown name does nothing, so deleting a script that is not there still succeeds
    // and returns null.
    if (store.is_object()) store.erase(key);
    stash_set(ctx.workbook, kScriptsKey, store);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

// Works as a toggle: the first call notes where the journal stands, and the next one saves what
// was appended since as a script, whether or not it passes `stop`.
Result record(Session& s, const nlohmann::json& params) {
  using namespace scripts_detail;
  if (!s.recording) {
    // Asking to stop when nothing is being recorded must not start a recording, so it answers
    // without saving.
    if (bool_param(params, "stop") == true) return json{{"recording", false}};
    // The mark counts appends, not positions, so the journal's trimming cannot shift it.
    s.recording = s.journal_appended();
    return json{{"recording", true}};
  }
  const std::uint64_t mark = *s.recording;
  // Cleared before the save, so the recording is over even if storing the script fails.
  s.recording.reset();
  const std::uint64_t since = s.journal_appended() >= mark ? s.journal_appended() - mark : 0;
  // Bounded by what the journal still holds. With a mark of 40 and 55 appends, 15 entries are due;
  // if trimming left 10, those 10 are taken and the 5 oldest are lost. Without the bound the
  // iterator below would start before the beginning.
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(since, s.journal.size()));
  json steps = json::array();
  for (auto it = s.journal.end() - static_cast<std::ptrdiff_t>(take); it != s.journal.end(); ++it) {
    if (it->id.starts_with(kAutomate)) continue;
    steps.push_back(json{{"command", it->id}, {"params", it->params ? *it->params : json::object()}});
  }
  auto name = str_param(params, "name");
  // The unnamed default uses the mark, so a recording begun at 40 is saved as "Script 40".
  std::string script = name ? std::string(*name) : "Script " + std::to_string(mark);
  // Read before `steps` is moved into the command below; skipped script commands are not in it.
  const std::size_t count = steps.size();
  auto saved = s.execute("automate.newScript", json{{"name", script}, {"commands", std::move(steps)}});
  if (!saved) return std::unexpected(std::move(saved.error()));
  return json{{"recording", false}, {"saved", script}, {"steps", count}};
}

}  // namespace engine::cmd::extra
