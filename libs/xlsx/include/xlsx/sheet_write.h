#pragma once
// One worksheet part and the parts hanging off it (comments, notes drawing, tables).
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/password.h"
#include "model/workbook.h"
#include "xlsx/array_formula.h"
#include "xlsx/write.h"

namespace xlsx::sheet_write {

// What one save settles before any sheet is written.
struct Plan {
  // Per sheet and table: the name written, empty when the table is left out.
  std::vector<std::vector<std::string>> table_names;
  // ASCII-lower-cased model name -> written name, for tables whose name had to change.
  std::unordered_map<std::string, std::string> renamed;
  // Defined-name trees, parsed once per save.
  array_formula::NameTrees name_trees;
};

Plan plan(const model::workbook::Workbook& wb);

// Formula text (canonical) in file form, with renamed tables followed.
std::string formula_to_file(const Plan& plan, std::string_view text);
std::string formula_to_file(const Plan& plan, const model::cell::Formula& f);

// The part text and the part's relationships. An index past the sheets gives nothing.
std::pair<std::string, write::Rels> write_sheet(const model::workbook::Workbook& wb, std::size_t index, bool active,
                                                write::Out& out, Plan& plan);
// The same part as pieces to be joined in order (a large sheet's row blocks stay apart).
std::pair<std::vector<std::string>, write::Rels> write_sheet_pieces(const model::workbook::Workbook& wb,
                                                                    std::size_t index, bool active, write::Out& out,
                                                                    Plan& plan);

// Header texts of a table, one per column of its range, unique ignoring case.
std::vector<std::string> table_columns(const model::features::Table& t);

// Whether the table is written at all (it has a data row, or is a lone header row).
bool table_written(const model::features::Table& t);

// An autoFilter element; colour criteria take differential formats from `out`.
std::string autofilter_xml(const core::addr::RangeRef& range,
                           const std::vector<std::pair<std::uint32_t, model::features::FilterCriterion>>& criteria,
                           write::Out& out);

// Conditional formats: a range list in A1 form joined by blanks; one value object; one rule
// (its differential format added to `dxfs` when new); every record's element, priorities 1..n.
std::string sqref(const std::vector<core::addr::RangeRef>& ranges);
std::string cfvo_xml(const model::features::CfValueKind& v);
std::string cf_rule_xml(const model::features::CondFormat& cf, std::uint32_t priority,
                        std::vector<model::style::Style>& dxfs);
void conditional_formats(std::string& out, const std::vector<model::features::CondFormat>& list,
                         std::vector<model::style::Style>& dxfs);
// A text as a formula string literal, inner quotes doubled.
std::string quote(std::string_view text);

// A column width in pixels as the file's character units.
double col_width_file(double pixels);

// Password attributes (with a leading blank) of a hash; "workbook" prefixes the names.
std::string password_attrs(const model::password::PasswordHash& hash, std::string_view prefix);

}  // namespace xlsx::sheet_write
