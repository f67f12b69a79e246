#pragma once
// Extended chart parts (histogram, waterfall, funnel, treemap, sunburst, box and whisker)
// with their chart style and colour parts, and the reader of such a part. Data references
// live in hidden workbook names "_xlchart.v1.{n}" that the package writer writes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/addr.h"
#include "model/workbook.h"
#include "xlsx/xml.h"

namespace xlsx::chartex {

inline constexpr std::string_view kNamePrefix = "_xlchart.v1.";

// The extended chart part; every data reference is appended to `names`.
std::string write_chartex(const model::workbook::Workbook& wb, std::size_t sheet, const model::features::Chart& c,
                          std::vector<std::string>& names);
std::string style_xml();
std::string colors_xml();
// `<cx:f>_xlchart.v1.{n}</cx:f>` for a formula appended to `names` as entry n.
std::string f_xml(const model::workbook::Workbook& wb, std::size_t sheet, std::string_view formula,
                  std::vector<std::string>& names);
// The sheet position and rectangle of one cell or range reference (a reference without
// sheet belongs to `sheet`); none for anything else.
std::optional<std::pair<std::size_t, core::addr::RangeRef>> ref_range(const model::workbook::Workbook& wb,
                                                                      std::size_t sheet, std::string_view formula);

// The text of a `tx` element: a reference text, a literal value or rich text.
std::optional<std::string> text(const xml::El& tx);
// A data dimension's formula in the program's form.
std::optional<std::string> formula(const xml::El& dim);
// The model chart of an extended chart part's root; none for any layout the model lacks.
std::optional<model::features::Chart> read_chartex(const xml::El& root);

}  // namespace xlsx::chartex
