#pragma once
// Formula text between its stored (canonical) form and the form the interface shows
// and accepts: Spanish names, ";" between arguments and the decimal comma when the
// interface speaks Spanish, the canonical form otherwise.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formula/parse_error.h"

namespace model::workbook {
class Workbook;
}

namespace ui::formula_locale {

// A canonical formula ("=..." ) as the interface shows it; anything else, or text
// that does not parse, comes back unchanged. `wb` may be null (no document).
std::string display(std::string_view text, bool spanish, const model::workbook::Workbook* wb, std::size_t sheet);

// Typed input of the cell at (row, col) as the engine receives it.
std::expected<std::string, formula::parser::ParseError> canonical(std::string_view text, bool spanish,
                                                                  const model::workbook::Workbook* wb,
                                                                  std::size_t sheet, std::uint32_t row,
                                                                  std::uint32_t col);

// A formula start such as "=SUM(" with the name in the interface's form.
std::string display_template(std::string_view text, bool spanish, const model::workbook::Workbook* wb,
                             std::size_t sheet);

// The name under which a function is offered for completion.
std::string completion_name(std::string_view canonical_name, bool spanish, const model::workbook::Workbook* wb,
                            std::size_t sheet);

// A function's signature or description in the locale; the name may be canonical or
// localised. None for an unknown function.
std::optional<std::string> signature(std::string_view name, bool spanish);
std::optional<std::string> description(std::string_view name, bool spanish);

}  // namespace ui::formula_locale
