#include "model/workbook_file.h"

#include <nlohmann/json.hpp>

namespace model::workbook_file {

std::expected<workbook::Workbook, std::string> read(std::string_view bytes) {
  auto j = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded()) return std::unexpected(std::string("invalid JSON"));
  return model::from_json<workbook::Workbook>(j);
}

std::expected<std::string, std::string> write(const workbook::Workbook& wb) {
  nlohmann::ordered_json j;
  to_json(j, wb);
  return j.dump(2);
}

}  // namespace model::workbook_file
