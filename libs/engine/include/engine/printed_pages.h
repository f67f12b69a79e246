#pragma once
// The pages of a print run drawn one at a time, each by the very calls that print it, so a
// preview on screen shows what the paper will hold.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/error.h"
#include "engine/paper.h"
#include "pdf/pdf.h"

namespace engine {
class Session;
}

namespace engine::paper {

// One page as drawn: its size in points and what was drawn on it, in order.
struct DrawnPage {
  float width = 612, height = 792;
  std::vector<pdf::Op> ops;
};

class PrintedPages {
 public:
  // The pages `file.print` would print with these parameters; fails as it does, with `id`
  // named in the messages.
  static std::expected<PrintedPages, EngineError> make(const Session& session, const nlohmann::json& params,
                                                       std::string_view id);
  // The pages of layouts already made of `wb`; `title` and `path` are the document's, for
  // headers and footers.
  static PrintedPages of(const model::workbook::Workbook& wb, std::vector<SheetLayout> layouts, std::string title,
                         std::string path);
  std::size_t size() const noexcept { return pages_.size(); }
  // Page `index` (from 0) of the workbook the run was made for, drawn as it prints; a blank
  // Letter page past the last.
  DrawnPage draw(const model::workbook::Workbook& wb, std::size_t index) const;

 private:
  struct At {
    std::size_t layout = 0;
    std::uint32_t row_band = 0, col_band = 0;
    bool first_of_sheet = false;
  };
  std::vector<SheetLayout> layouts_;
  std::vector<At> pages_;
  std::string title_, path_;
};

}  // namespace engine::paper
