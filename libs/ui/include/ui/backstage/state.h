#pragma once
// The File view's state while it is open. The application object keeps it as an
// optional (absent while the view is closed); the print preview cache, the save type
// and the print choices die with it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace model::workbook {
class Workbook;
}
namespace engine::paper {
class PrintedPages;
struct DrawnPage;
}  // namespace engine::paper

namespace ui::backstage {

// The pages, in navigation order; one byte.
struct Page {
  enum Value : std::uint8_t { Home, New, Open, Info, SaveAs, Print, Export, Options };
  Value value = Home;

  constexpr Page() = default;
  constexpr Page(Value v) : value(v) {}  // NOLINT: a page is its value
  constexpr operator Value() const { return value; }  // NOLINT

  // Trimmed, ASCII case ignored: "home", "new", "open", "info", "saveAs", "print",
  // "export", "options"; anything else gives none.
  static std::optional<Page> parse(std::string_view text);
  // The name `parse` reads ("saveAs" for Save As).
  std::string_view name() const;
  // The untranslated title ("Save As").
  std::string_view title() const;
};

// What the cached print preview was made for.
struct PreviewKey {
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  bool all_sheets = false;
  bool fit_to_page = false;
  friend bool operator==(const PreviewKey&, const PreviewKey&) = default;
};

// The Save As and Open pages' path entry, shown where no file picker can be.
struct PathEntry {
  std::string text;    // a file name inside `folder`, or a whole path
  std::string folder;  // where a bare name goes
  std::string why;     // why no picker could be shown; empty when the host has none
  bool focus = true;   // takes the keyboard on its next frame
  // Asked by Save Changes?: once saved, the document closes, and quitting goes on.
  bool close_after = false;
  bool quit_after = false;
};

struct Backstage {
  // Edit texts of the Info page's properties: title, subject, author, company, keywords, description.
  std::array<std::string, 6> props;
  std::optional<PreviewKey> preview_key;
  // The cached `file.printPreview` result (JSON null when it failed); kept behind a
  // pointer so this header stays light.
  std::shared_ptr<const nlohmann::json> preview;
  // The same run's pages, drawn as they print, and the last page drawn (`drawn_page`):
  // made with `preview` and dropped with it, so a page is drawn once however many frames
  // show it.
  std::shared_ptr<const engine::paper::PrintedPages> printed;
  // The document as it stood when those pages were laid out, which draws them.
  std::shared_ptr<const model::workbook::Workbook> preview_book;
  std::shared_ptr<const engine::paper::DrawnPage> drawn;
  std::size_t drawn_index = 0;
  // The preview being laid out in the background (the window's one print run) for this key.
  std::optional<PreviewKey> preview_asked;
  // The preview for `preview_key` was stopped (Esc): none is laid out again for that key.
  bool preview_stopped = false;
  std::string save_type = "xlsx";  // "xlsx", "csv", "html" or "pdf"
  std::size_t preview_page = 0;
  bool print_all = false;
  bool fit_to_page = false;
  Page page;
  std::optional<PathEntry> save_entry, open_entry;
  // The document the view was opened for (its unique id); the view closes when another
  // becomes active, so nothing typed for one document lands in another's page.
  std::optional<std::uint64_t> document;
};

// ---- Plain decisions of the view, kept apart from the drawing ----

// The document properties the Info page edits, in `props` order: key and label.
struct Property {
  std::string_view key;
  std::string_view label;
};
std::span<const Property, 6> properties();

// Save As file types: the type and its row label.
struct SaveType {
  std::string_view type;
  std::string_view label;
};
std::span<const SaveType, 4> save_types();
// The row label of a type (the first row's for an unknown one).
std::string_view save_type_label(std::string_view type);

// The name an export offers: the stem of the last path component of `title` (up to its
// last dot, a leading dot alone does not count), "Book1" without a usable name, then
// ".{type}".
std::string export_default_name(std::optional<std::string_view> title, std::string_view type);
// The picked path with its extension replaced by `type` (added when it has none).
std::string export_path(std::string_view picked, std::string_view type);

// The folder a path entry starts in: the document's own, else the working folder.
std::string entry_folder(const std::optional<std::string>& document_path);
// A fresh entry in the document's folder; a save entry starts with the stem of the
// document's title (as `export_default_name` takes it), an open entry empty.
PathEntry new_entry(const std::optional<std::string>& document_path, std::optional<std::string_view> save_title);
// Where a typed entry saves and as which type: a bare name goes into `folder`; a name
// ending in one of the save types' extensions takes that type, any other gets `type`'s
// extension added. Nothing for a blank entry.
struct EntryTarget {
  std::string path;
  std::string type;
  friend bool operator==(const EntryTarget&, const EntryTarget&) = default;
};
std::optional<EntryTarget> save_target(std::string_view typed, std::string_view folder, std::string_view type);
// The file a typed Open entry names: a bare name inside `folder`; nothing for a blank entry.
std::optional<std::string> open_target(std::string_view typed, std::string_view folder);

// Before the property fields draw: an unfocused field shows the workbook's value, a
// focused one keeps what is being typed.
void sync_properties(std::array<std::string, 6>& edits, const std::array<std::string, 6>& current,
                     const std::array<bool, 6>& focused);
// After they draw: (key, text) for each field that lost focus with a changed text, in
// order; each becomes its own `file.properties`.
std::vector<std::pair<std::string_view, std::string>> property_changes(const std::array<std::string, 6>& edits,
                                                                       const std::array<std::string, 6>& current,
                                                                       const std::array<bool, 6>& lost_focus);

// The length factor of a sample thumbnail's bar in row `row` (1-6) of sample `sample`
// (0 budget, 1 sales, 2 grades): 0.25 + 0.75 f.
float thumbnail_bar_factor(int row, int sample);

}  // namespace ui::backstage
