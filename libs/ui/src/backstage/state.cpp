/*
 * Holds the File view's fixed tables and the rules that need no drawing: which pages, document
 * properties and save types exist, and how typed or suggested names become paths. Save As fills
 * its name box through new_entry and sends the typed text through save_target; Open does the same
 * with open_target. Both resolve the text against the entry's folder first, and an empty optional
 * means there is no usable file name. For the Info page, sync_properties must run before the boxes
 * are drawn and property_changes after, both on arrays in the order of kProperties.
 */
#include "ui/backstage/state.h"

#include <array>
#include <filesystem>

#include "core/text.h"

namespace ui::backstage {
namespace backstage_state_detail {

// Indexed by the Page value, as is kTitles: parse casts an index of this array to a Value, so both
// arrays must keep the order of that enumeration.
constexpr std::array<std::string_view, 8> kNames = {"home", "new", "open", "info", "saveAs", "print", "export", "options"};
constexpr std::array<std::string_view, 8> kTitles = {"Home", "New", "Open", "Info", "Save As", "Print", "Export", "Options"};

// The position is the link between a property and its text: the six-element arrays of edits,
// current values and focus flags use the same index.
constexpr std::array<Property, 6> kProperties = {{{"title", "Title"},
                                                  {"subject", "Subject"},
                                                  {"author", "Author"},
                                                  {"company", "Company"},
                                                  {"keywords", "Keywords"},
                                                  {"description", "Description"}}};

// The first entry is the fallback label for an unknown type. Keep the type strings in lower case,
// because save_target lowers a typed extension before comparing it.
constexpr std::array<SaveType, 4> kSaveTypes = {{{"xlsx", "XLSX Workbook (*.xlsx)"},
                                                 {"csv", "CSV UTF-8 (Comma delimited) (*.csv)"},
                                                 {"html", "Web Page (*.html)"},
                                                 {"pdf", "PDF (*.pdf)"}}};

// Where the last path component starts ('/' separates; a backslash too, for names
// that came from elsewhere).
std::size_t last_component(std::string_view path) {
  auto at = path.find_last_of("/\\");
  // With a trailing separator the result equals the length, so the last component is empty: "a/"
  // gives 2.
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace backstage_state_detail

std::optional<Page> Page::parse(std::string_view text) {
  std::string_view t = core::text::trim(text);
  for (std::size_t i = 0; i < backstage_state_detail::kNames.size(); ++i)
    if (core::text::iequals_ascii(t, backstage_state_detail::kNames[i])) return Page(static_cast<Value>(i));
  return std::nullopt;
}

std::string_view Page::name() const { return backstage_state_detail::kNames.at(value); }
std::string_view Page::title() const { return backstage_state_detail::kTitles.at(value); }

std::span<const Property, 6> properties() { return backstage_state_detail::kProperties; }
std::span<const SaveType, 4> save_types() { return backstage_state_detail::kSaveTypes; }

std::string_view save_type_label(std::string_view type) {
  for (const auto& s : backstage_state_detail::kSaveTypes)
    if (s.type == type) return s.label;
  return backstage_state_detail::kSaveTypes[0].label;
}

std::string export_default_name(std::optional<std::string_view> title, std::string_view type) {
  std::string stem;
  // "reports/q1.final.xlsx" gives the stem "q1.final", since only the last extension goes. A name
  // like ".env" keeps its leading dot, and a missing or empty stem becomes "Book1".
  if (title) {
    std::string_view name = title->substr(backstage_state_detail::last_component(*title));
    auto dot = name.rfind('.');
    stem = std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  }
  if (stem.empty()) stem = "Book1";
  return stem + "." + std::string(type);
}

std::string export_path(std::string_view picked, std::string_view type) {
  const std::size_t start = backstage_state_detail::last_component(picked);
  // For "out/v1.2/report" the last dot is at 6 and the name starts at 9, so nothing is cut;
  // "report.xlsx" exported as pdf becomes "report.pdf".
  auto dot = picked.rfind('.');
  // A dot in a folder name or a leading dot of the file name is no extension.
  std::string_view base = dot == std::string_view::npos || dot <= start ? picked : picked.substr(0, dot);
  return std::string(base) + "." + std::string(type);
}

std::string entry_folder(const std::optional<std::string>& document_path) {
  if (document_path) {
    // A bare file name has no parent folder and falls through to the current directory; if that
    // can't be read either, the root is used.
    auto folder = std::filesystem::path(*document_path).parent_path();
    if (!folder.empty()) return folder.string();
  }
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  return ec ? std::string("/") : here.string();
}

PathEntry new_entry(const std::optional<std::string>& document_path, std::optional<std::string_view> save_title) {
  PathEntry e;
  e.folder = entry_folder(document_path);
  if (save_title) {
    // With an empty type the result still ends in a dot, so there is always a character for
    // pop_back to remove.
    e.text = export_default_name(save_title, "");
    e.text.pop_back();  // the dot before the empty type
  }
  return e;
}

namespace {

// A typed entry as a path: trimmed; a bare or relative name inside `folder`.
std::optional<std::string> entry_path(std::string_view typed, std::string_view folder) {
  std::string_view t = core::text::trim(typed);
  if (t.empty()) return std::nullopt;
  std::filesystem::path p{std::string(t)};
  if (p.is_relative()) p = std::filesystem::path(std::string(folder)) / p;
  // Normalising folds ".." but keeps a trailing slash: "../b.csv" in "/home/a" gives
  // "/home/b.csv", while "sub/" still ends in '/', which both callers refuse as a folder.
  return p.lexically_normal().string();
}

}  // namespace

std::optional<EntryTarget> save_target(std::string_view typed, std::string_view folder, std::string_view type) {
  auto path = entry_path(typed, folder);
  if (!path || path->ends_with('/')) return std::nullopt;
  const std::size_t start = backstage_state_detail::last_component(*path);
  auto dot = path->rfind('.');
  // A known typed extension wins over the chosen type: "Data.CSV" with xlsx chosen is saved as
  // "Data.csv" of type csv. An unknown one is part of the name, so "v1.2" becomes "v1.2.xlsx".
  if (dot != std::string::npos && dot > start) {
    const std::string ext = core::text::ascii_lower(std::string_view(*path).substr(dot + 1));
    for (const auto& s : backstage_state_detail::kSaveTypes)
      if (s.type == ext) return EntryTarget{path->substr(0, dot + 1) + ext, ext};
  }
  return EntryTarget{*path + "." + std::string(type), std::string(type)};
}

std::optional<std::string> open_target(std::string_view typed, std::string_view folder) {
  auto path = entry_path(typed, folder);
  if (!path || path->ends_with('/')) return std::nullopt;
  return path;
}

void sync_properties(std::array<std::string, 6>& edits, const std::array<std::string, 6>& current,
                     const std::array<bool, 6>& focused) {
  for (std::size_t i = 0; i < edits.size(); ++i)
    if (!focused[i]) edits[i] = current[i];
}

std::vector<std::pair<std::string_view, std::string>> property_changes(const std::array<std::string, 6>& edits,
                                                                       const std::array<std::string, 6>& current,
                                                                       const std::array<bool, 6>& lost_focus) {
  std::vector<std::pair<std::string_view, std::string>> out;
  for (std::size_t i = 0; i < edits.size(); ++i)
    if (lost_focus[i] && edits[i] != current[i]) out.emplace_back(backstage_state_detail::kProperties[i].key, edits[i]);
  return out;
}

float thumbnail_bar_factor(int row, int sample) {
  // Row 1 of sample 0 gives 14 % 10 = 4 and a factor of 0.55. For inputs that aren't negative the
  // factor runs from 0.25 to 0.925, so a bar is never empty or full length.
  const int f = (row * (7 * sample + 14) + 3 * sample) % 10;
  return 0.25f + 0.75f * static_cast<float>(f) / 10.0f;
}

}  // namespace ui::backstage
