#pragma once
// Records as JSON values for commands and the interface: the file's keys and
// variant names, keys in byte order, 32-bit floats widened exactly, numbers that
// are not finite as null. Reading back follows the file's rules without positions.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/addr.h"
#include "model/features.h"
#include "model/style.h"
#include "model/workbook.h"

namespace model::json_value {

nlohmann::json style(const style::Style& s);
nlohmann::json color(const style::Color& c);
nlohmann::json cell_ref(core::addr::CellRef c);
nlohmann::json opt_range(const std::optional<core::addr::RangeRef>& r);
nlohmann::json cf_rule(const features::CfRule& r);
nlohmann::json cf_value_kind(const features::CfValueKind& k);
nlohmann::json print_settings(const features::PrintSettings& p);
nlohmann::json comment(const features::Comment& c);
nlohmann::json hyperlink(const features::Hyperlink& h);
nlohmann::json doc_props(const workbook::DocProps& p);

// Strict readers of the same values; the error is the message alone.
std::expected<style::Style, std::string> read_style(const nlohmann::json& v);
std::expected<style::Color, std::string> read_color(const nlohmann::json& v);
std::expected<features::CfRule, std::string> read_cf_rule(const nlohmann::json& v);
std::expected<features::PrintSettings, std::string> read_print_settings(const nlohmann::json& v);

// Lays `patch` over `base`: objects merge key by key, anything else in the patch
// replaces the base value whole. A one-key object naming a variant ({"Rgb": …})
// replaces too, so a colour patch never mixes two kinds of colour.
nlohmann::json merge_json(nlohmann::json base, const nlohmann::json& patch);

// Style values by style id, made once: the interface asks for the same few styles
// every frame. An entry is remade when the table at that id holds another style (a
// new workbook, a table read again), so a stale value is never handed out.
class StyleValueCache {
 public:
  const nlohmann::json& get(const style::StyleTable& table, style::StyleId id);
  std::size_t made() const noexcept { return made_; }  // values built so far

 private:
  struct Entry {
    style::Style style;
    std::shared_ptr<const nlohmann::json> value;
  };
  std::vector<Entry> entries_;
  std::size_t made_ = 0;
};

// One saved what-if scenario; the what-if commands keep the workbook's list as
// compact JSON text in a hidden name.
struct Scenario {
  std::string name;
  std::string sheet;     // a sheet name
  std::string changing;  // the changing cells, "A1,B2"
  std::vector<nlohmann::json> values;  // one per changing cell
  std::string comment;
};

// A JSON array of scenarios, each an object or a sequence; an absent comment is empty.
// The error carries the reader's message with its position.
std::expected<std::vector<Scenario>, std::string> read_scenarios(std::string_view text);
// Compact text: keys in declaration order, no white space, UTF-8 kept as it is.
std::string write_scenarios(const std::vector<Scenario>& list);

}  // namespace model::json_value
