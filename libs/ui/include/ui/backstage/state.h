#pragma once
// The File view's state while it is open. The application object keeps it as an
// optional (absent while the view is closed); the print preview cache, the save type
// and the print choices die with it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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

struct Backstage {
  // Edit texts of the Info page's properties: title, subject, author, company, keywords, description.
  std::array<std::string, 6> props;
  std::optional<PreviewKey> preview_key;
  // The cached `file.printPreview` result (JSON null when it failed); kept behind a
  // pointer so this header stays light.
  std::shared_ptr<const nlohmann::json> preview;
  std::string save_type = "xlsx";  // "xlsx", "csv", "html" or "pdf"
  std::size_t preview_page = 0;
  bool print_all = false;
  bool fit_to_page = false;
  Page page;
};

}  // namespace ui::backstage
