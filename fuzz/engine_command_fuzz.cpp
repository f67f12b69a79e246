// Commands come from agents and scripts: any registry command with any JSON parameters
// must end in an error that changed nothing or in a success, never in a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/command.h"
#include "engine/session.h"

namespace {

engine::Session small_session() {
  engine::Session s;
  s.new_workbook();
  using nlohmann::json;
  (void)s.run("range.setValues", {{"range", "A1"}, {"values", {{"Name", "Qty", "Price"}, {"pen", 3, 1.5}, {"ink", 2, 4}}}});
  (void)s.run("cell.set", {{"cell", "D2"}, {"input", "=B2*C2"}});
  (void)s.run("cell.set", {{"cell", "F1"}, {"input", "=SEQUENCE(3)"}});
  (void)s.run("edit.copy", {{"range", "A1:D3"}});
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto commands = engine::cmd::registry();
  const auto& spec = commands[data[0] % commands.size()];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  nlohmann::json params = nlohmann::json::parse(text, nullptr, false);
  if (params.is_discarded()) params = nlohmann::json{{"range", text}, {"input", text}};
  // Files on disk are not the target here: no command gets a path to write or read.
  if (params.is_object()) params.erase("path");
  if (spec.id.starts_with("file.save") || spec.id.starts_with("file.export")) return 0;

  engine::Session s = small_session();
  auto before = s.docs.empty() ? nullptr : s.docs[s.active].workbook;
  const std::size_t docs = s.docs.size(), journal = s.journal.size();
  auto r = s.run(spec.id, params);
  if (!r) {
    // A handler that throws is a fault even though the session puts everything back.
    if (r.error().starts_with("internal error")) __builtin_trap();
    if (s.docs.size() != docs || s.journal.size() != journal) __builtin_trap();
    if (before && s.docs[s.active].workbook != before) __builtin_trap();
  }
  return 0;
}
