// The File view's navigation, its pages without text input, and its actions (new,
// open, save, close, export, protection, properties).
#include <algorithm>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/io.h"
#include "model/workbook.h"
#include "ui/backstage/backstage.h"
#include "ui/sheet_app.h"
#include "ui/widgets/accessible.h"

namespace ui::backstage {
namespace backstage_pages_detail {

using nlohmann::json;
using icons::Icon;

// Draws the File view at the area's cursor, frame by frame, and acts on a click in the same pass.
// `nav_column` only reports which item was clicked; `nav_click` then changes the page or runs a
// command. Code that wants to leave the view sets the caller's `close` flag or returns true,
// except when a file picker answers later: then `export_as` resets `app.backstage` itself. Saving,
// closing and exporting first commit the pending cell edit and stop when that fails.
struct NavRow {
  Nav item;
  Icon icon;
  std::string_view label;
  // Empty for Save and Close, which run a command. An empty value equals no page, so those rows
  // are never drawn selected.
  std::optional<Page> page;  // the page it shows (and is selected on)
};

constexpr NavRow kTop[] = {{Nav::Home, Icon::Home, "Home", Page::Home},
                           {Nav::New, Icon::NewFile, "New", Page::New},
                           {Nav::Open, Icon::Open, "Open", Page::Open}};
constexpr NavRow kMiddle[] = {{Nav::Info, Icon::Info, "Info", Page::Info},
                              {Nav::Save, Icon::Save, "Save", std::nullopt},
                              {Nav::SaveAs, Icon::Document, "Save As", Page::SaveAs},
                              {Nav::Print, Icon::Print, "Print", Page::Print},
                              {Nav::Export, Icon::Share, "Export", Page::Export},
                              {Nav::Close, Icon::Close, "Close", std::nullopt}};

struct TileDef {
  std::string_view label;
  // Goes to `file.new` as its "sample" parameter; without a value the command gets an empty
  // object.
  std::optional<std::string_view> sample;
};
// The blank tile must stay first: `tile_row` numbers the samples by their position after it.
constexpr TileDef kTiles[] = {{"Blank workbook", std::nullopt},
                              {"Household Budget", "budget"},
                              {"Quarterly Sales Dashboard", "sales"},
                              {"Gradebook", "grades"}};

// `open_page` compares this before and after the dialog to learn whether another document became
// active.
std::optional<std::uint64_t> active_id(const SheetApp& app) {
  const auto* doc = app.session.doc();
  return doc ? std::optional<std::uint64_t>(doc->id) : std::nullopt;
}

// A row's folder: the path up to its last separator.
std::string folder_of(const std::string& path) {
  // Only '/' separates. "/home/a.xlsx" gives "/home", "/a.xlsx" keeps the root as "/", and a bare
  // "a.xlsx" gives an empty text.
  auto at = path.find_last_of('/');
  return at == std::string::npos ? std::string() : path.substr(0, at == 0 ? 1 : at);
}
std::string file_of(const std::string& path) {
  auto at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Replaces whatever message was pending, as `app.message` holds one box.
void show_error(SheetApp& app, const std::string& error) {
  app.message = MessageBox{"Tallymor", clean_error(error), false, std::nullopt};
}

}  // namespace backstage_pages_detail

namespace bpd = backstage_pages_detail;

// Returns the item clicked in this frame, or nothing. It changes no page itself, so the whole
// column is drawn for the same `current`.
std::optional<Nav> nav_column(Area& area, Rect column, Page current) {
  const Look lk = look();
  area.painter.rect_filled(column, lk.nav);
  std::optional<Nav> clicked;
  auto item = [&](Nav n, icons::Icon icon, std::string_view label, bool selected) {
    if (nav_item(area, icon, label, selected, lk.nav_text, lk.overlay).clicked) clicked = n;
  };
  area.cursor = {column.min.x, column.min.y + 10};
  item(Nav::Back, icons::Icon::Back, "Back", false);
  area.cursor.y += 10;
  for (const auto& r : bpd::kTop) item(r.item, r.icon, r.label, r.page == current);
  {
    // The separator: a hairline 20 points short of either side.
    Color line = lk.nav_text;
    // 35% of the text's alpha, rounded: 255 becomes 89.
    line.a = static_cast<std::uint8_t>(line.a * 0.35f + 0.5f);
    // The middle of the 17-point gap. From a whole coordinate, the half point centres the 1-point
    // line on one row instead of spreading it over two.
    const float y = area.cursor.y + 8.5f;
    area.painter.line({column.min.x + 20, y}, {column.min.x + kNavWidth - 20, y}, {1, line});
    area.cursor.y += 17;
  }
  for (const auto& r : bpd::kMiddle) item(r.item, r.icon, r.label, r.page == current);
  // Options sits at the bottom, unless the column is too short for that.
  area.cursor.y = std::max(area.cursor.y, column.max.y - 10 - kNavItemHeight);
  // Drawn outside the tables because its place depends on the column's height.
  item(Nav::Options, icons::Icon::Settings, "Options", current == Page::Options);
  return clicked;
}

// The page items only set `state.page` and leave `close` as it was; Back, Save and Close can set
// it.
void nav_click(SheetApp& app, Backstage& state, Nav item, bool& close) {
  switch (item) {
    case Nav::Back: close = true; return;
    case Nav::Home: state.page = Page::Home; return;
    case Nav::New: state.page = Page::New; return;
    case Nav::Open: state.page = Page::Open; return;
    case Nav::Info: state.page = Page::Info; return;
    case Nav::SaveAs: state.page = Page::SaveAs; return;
    case Nav::Print: state.page = Page::Print; return;
    case Nav::Export: state.page = Page::Export; return;
    case Nav::Options: state.page = Page::Options; return;
    case Nav::Save: {
      // When the edit can't be committed, nothing is saved and the view stays on its page.
      if (!app.commit_edit(0, 0)) return;
      const auto* doc = app.session.doc();
      // A document that was never given a path has nowhere to be saved to, so the Save As page is
      // shown instead and the view stays open.
      if (!doc || !doc->path) {
        state.page = Page::SaveAs;
        return;
      }
      app.run_or_alert("file.save", bpd::json::object());
      close = true;
      return;
    }
    case Nav::Close:
      if (!app.commit_edit(0, 0)) return;
      app.run_or_alert("file.close", bpd::json::object());
      close = true;
      return;
  }
}

void tile_row(SheetApp& app, Area& area, float width, bool& close) {
  const float left = area.cursor.x, top = area.cursor.y;
  float x = left, y = top;
  for (const auto& t : bpd::kTiles) {
    // Wraps when the next 150-wide tile would pass the right edge. With width 500 the tiles start
    // at 0, 168 and 336; the fourth would end at 654, so it starts a second row 154 lower. `x >
    // left` keeps a first tile in its row even when the width is under 150.
    if (x > left && x + 150 > left + width) {
      x = left;
      y += 140 + 14;
    }
    area.cursor = {x, y};
    const bool sample = t.sample.has_value();
    // The position in `kTiles` less one: -1 for the blank tile, then 0, 1 and 2 for the samples.
    // It is worked out from the element's address, so `t` must remain a reference; a copy would
    // give a meaningless number.
    const int n = static_cast<int>(&t - bpd::kTiles) - 1;
    if (tile(area, t.label, sample, n).clicked) {
      app.run_or_alert("file.new", sample ? bpd::json{{"sample", *t.sample}} : bpd::json::object());
      close = true;
    }
    x += 150 + 18;
  }
  // Leaves the cursor at the left edge just under the last row, where the caller goes on.
  area.cursor = {left, y + 140};
}

void recent_list(SheetApp& app, Area& area, bool& close, std::optional<std::size_t> limit, float width) {
  const Look lk = look();
  const auto& recent = app.state.recent;
  if (recent.empty()) {
    dim(area, "No recent workbooks yet.");
    return;
  }
  // No limit means the whole list; a limit above the list's size is cut to it.
  const std::size_t n = std::min(recent.size(), limit.value_or(recent.size()));
  const float w = std::min(width, kRowMaxWidth);
  // The list may change under a click (an open reorders it): act after drawing.
  std::optional<std::string> open;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& path = recent[i];
    const Vec2 at = area.cursor;
    // The id comes from the row's position, not its path. The response is needed before painting,
    // since the hover fill must lie under the icon and texts.
    Response r = area.interact({at, {at.x + w, at.y + 44}}, widgets::Sense::Click,
                               area.child_id("recent:" + std::to_string(i)));
    area.cursor.y += 44;
    auto& p = area.painter;
    if (r.hovered) p.rect_filled(r.rect, lk.row_hover, 6);
    const float mid = at.y + 22;
    icons::paint(p, widgets::square_at({at.x + 20, mid}, 20), icons::Icon::Book, lk.accent);
    std::string name = bpd::file_of(path), folder = bpd::folder_of(path);
    // Both texts are placed by their top around the row's middle. For a row at y 100 the middle is
    // 122, the name starts at 102.5 and the folder at 121.5.
    p.text({at.x + 42, mid - 8 - 13.5f + 2}, name, 13.5f, lk.text, area.measure(name, "ui", 13.5f), "ui");
    p.text({at.x + 42, mid + 9 - 11.5f + 2}, folder, 11.5f, lk.muted, area.measure(folder, "ui", 11.5f), "ui");
    // The tip holds the full path, which the row itself shows only in two parts.
    if (r.hovered) area.memory.get_or_insert<std::string>(kTipKey, {}) = path;
    widgets::report(area.memory, r.id, widgets::Accessible{widgets::Role::Button, name, true, std::nullopt}, r.rect);
    if (r.clicked) open = path;
  }
  if (open) {
    app.open_path(*open);
    // The view closes only if the active document now has the clicked path; otherwise it stays on
    // the list.
    const auto* doc = app.session.doc();
    if (doc && doc->path == *open) close = true;
  }
}

void home_page(SheetApp& app, Area& area, Backstage& state, bool& close, float width) {
  const float left = area.cursor.x;
  section(area, "New");
  tile_row(app, area, width, close);
  area.cursor = {left, area.cursor.y + 22};
  section(area, "Recent");
  recent_list(app, area, close, 8, width);
  // The link appears only when the eight rows above leave some out; the Open page lists them all.
  if (app.state.recent.size() > 8) {
    area.cursor.y += 6;
    if (link(area, "More workbooks").clicked) state.page = Page::Open;
  }
}

void new_page(SheetApp& app, Area& area, bool& close, float width) { tile_row(app, area, width, close); }

void open_page(SheetApp& app, Area& area, bool& close, float width) {
  const float left = area.cursor.x;
  if (square_button(area, icons::Icon::Open, "Browse\u2026").clicked) {
    // The dialog's outcome is read from the active document: if its id is unchanged after the
    // call, the view stays open.
    const auto before = bpd::active_id(app);
    app.open_dialog("open", bpd::json::object());
    if (bpd::active_id(app) != before) close = true;
  }
  area.cursor = {left, area.cursor.y + 22};
  section(area, "Recent");
  recent_list(app, area, close, std::nullopt, width);
}

void export_page(SheetApp& app, Area& area, bool& close, float width) {
  const float left = area.cursor.x;
  struct Row {
    icons::Icon icon;
    std::string_view title, description, type;
  };
  auto row = [&](const Row& r) {
    area.cursor.x = left;
    // `export_as` runs only after a click, and the view stays open when it returns false.
    if (action_row(area, r.icon, r.title, r.description, width).clicked && export_as(app, r.type)) close = true;
  };
  row({icons::Icon::Document, "Create PDF", "Save the sheet as a PDF document that keeps its page layout.", "pdf"});
  area.cursor.y += 14;
  section(area, "Change File Type");
  row({icons::Icon::Table, "CSV (Comma delimited)", "Save the active sheet as comma-separated text.", "csv"});
  row({icons::Icon::Link, "Web Page (.html)", "Save the workbook as a web page.", "html"});
}

void protect_workbook(SheetApp& app) {
  const auto* doc = app.session.doc();
  if (doc && doc->workbook->protected_structure) {
    // Removing a protection with a password goes through a dialog; without one it is lifted at
    // once. An unprotected workbook, or no document, leads to the protect dialog below.
    if (doc->workbook->structure_password)
      app.open_dialog("unprotectWorkbook", bpd::json::object());
    else
      app.run_or_alert("review.protectWorkbook", bpd::json{{"on", false}});
    return;
  }
  app.open_dialog("protectWorkbook", bpd::json::object());
}

// An unknown type gives an empty text, which `export_as` takes as nothing to do.
std::string_view save_command(std::string_view type) {
  return type == "xlsx" ? "file.save" : type == "pdf" ? "file.exportPdf" : type == "csv" ? "file.exportCsv"
                                      : type == "html" ? "file.exportHtml" : "";
}

namespace {

// What an export's picked answer comes to; whether the export happened.
bool export_picked(SheetApp& app, std::string_view type, std::string_view command, Picked picked) {
  if (!picked) {
    // No picker could be shown: the Save As page asks for the path, with the type chosen.
    app.ask_path_in_window(Page::SaveAs, picked.error());
    // Set after the page was asked for, and only if the view is there to hold it.
    if (app.backstage) app.backstage->save_type = std::string(type);
    return false;
  }
  // A picker that was shown but gave no path was cancelled: nothing is exported and no message
  // appears.
  if (!*picked) return false;
  std::string path = export_path(**picked, type);
  // The picker confirmed replacing what was picked, not the renamed file.
  std::error_code ec;
  // The `error_code` form doesn't throw; a path that can't be checked counts as not existing.
  if (path != **picked && std::filesystem::exists(path, ec)) {
    // The box carries the command and the path, so the export can be run once the question is
    // accepted. Until then this counts as not exported.
    app.message = MessageBox{"Tallymor", "\"" + bpd::file_of(path) + "\" already exists. Do you want to replace it?",
                             false, std::nullopt, std::pair{std::string(command), path}};
    return false;
  }
  if (type == "pdf") {
    // Drawn in the background; the view closes so the status bar shows its pages.
    app.run_in_background_or_alert(command, bpd::json{{"path", path}});
    return true;
  }
  auto r = app.run(command, bpd::json{{"path", path}});
  if (!r) {
    bpd::show_error(app, r.error());
    return false;
  }
  return true;
}

}  // namespace

bool export_as(SheetApp& app, std::string_view type) {
  if (!app.commit_edit(0, 0)) return false;
  // "xlsx" is refused here although `save_command` knows it: that is a save, not an export.
  const std::string_view command = type == "xlsx" ? std::string_view() : save_command(type);
  if (command.empty()) return false;
  const auto* doc = app.session.doc();
  std::optional<std::string> title;
  if (doc) title = doc->display_title();
  const std::string name = export_default_name(title, type);

  if (app.services.pick_save) {
    // Where the picker runs beside the window, the view stays until its answer, which
    // closes it once the export happened.
    auto now = std::make_shared<std::optional<bool>>();
    // Both flags are shared because the answer may come after this function has returned. If it
    // comes during `pick_beside`, `later` is still false and the result goes into `now`; after
    // that, the callback closes the view itself.
    auto later = std::make_shared<bool>(false);
    const bool beside = app.pick_beside([pick = app.services.pick_save, name] { return pick(name); },
                                        [now, later, type = std::string(type), command](SheetApp& a, Picked picked) {
                                          // `type` is copied because the caller's text may be gone
                                          // by then. `command` may stay a view since
                                          // `save_command` returns string literals.
                                          const bool done = export_picked(a, type, command, std::move(picked));
                                          if (!*later) *now = done;
                                          else if (done) a.backstage.reset();
                                        },
                                        SheetApp::PickFor::Workbook);
    if (beside) *later = true;
    // Still empty while the picker is open, so the caller is told false and keeps the view.
    return now->value_or(false);
  }
  // With neither a picker nor a download service, an empty error sends the user to the Save As
  // page.
  if (!app.services.download) return export_picked(app, type, command, std::unexpected(std::string()));
  if (type == "pdf") {
    app.run_in_background_or_alert(command, bpd::json::object());
    // True here means the run was handed over, not that the PDF is finished.
    return true;
  }
  app.store_view_state();
  auto r = app.session.run("file.saveBytes", bpd::json{{"format", type}});
  if (!r) {
    bpd::show_error(app, r.error());
    return false;
  }
  // Null unless the result is an object with a text under "base64"; that and a failed decode both
  // end in the same message below.
  const auto* b64 = r->is_object() && r->contains("base64") && (*r)["base64"].is_string() ? &(*r)["base64"] : nullptr;
  auto bytes = b64 ? engine::io::base64_decode(b64->get<std::string>()) : std::nullopt;
  if (!bytes) {
    bpd::show_error(app, "The exported file could not be read.");
    return false;
  }
  std::string shown = r->contains("name") && (*r)["name"].is_string() ? (*r)["name"].get<std::string>() : name;
  // The span points into `bytes`, which lives only until this function returns.
  app.services.download(shown, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  return true;
}

// The order is fixed: title, subject, author, company, keywords, description. `state.props` and
// `lost_focus` are matched against it by position. Without a document all six are empty.
std::array<std::string, 6> current_properties(const SheetApp& app) {
  std::array<std::string, 6> out;
  const auto* doc = app.session.doc();
  if (!doc) return out;
  const auto& p = doc->workbook->props;
  out = {p.title, p.subject, p.author, p.company, p.keywords, p.description};
  return out;
}

void store_properties(SheetApp& app, Backstage& state, const std::array<bool, 6>& lost_focus) {
  // The stored values are read once, before the first command runs, so each field is compared with
  // the same state. Every change runs its own `file.properties` with a single key.
  for (auto& [key, text] : property_changes(state.props, current_properties(app), lost_focus))
    app.run_or_alert("file.properties", bpd::json{{std::string(key), text}});
}

}  // namespace ui::backstage
