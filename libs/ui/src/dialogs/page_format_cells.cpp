// Format Cells: one cell style edited in six tabs; OK applies what changed to the selection.
#include <imgui.h>

#include "../data_label.h"

#include <nlohmann/json.hpp>

#include "engine/session.h"
#include "model/json_value.h"
#include "model/sheet.h"
#include "model/style.h"
#include "model/workbook.h"
#include "numfmt/numfmt.h"
#include "pages.h"
#include "ui/border_preview.h"
#include "ui/widgets/accessible.h"
#include "ui/dialogs/custom_pages.h"
#include "ui/dialogs/show.h"
#include "ui/dialogs/state.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/platform/fonts.h"
#include "ui/platform/painter.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"
#include "ui/widgets/palette.h"

namespace ui::dialogs::pages {

namespace format_cells_detail {

using nlohmann::json;
namespace st = model::style;

// Edits one cell style that lives as JSON in the dialog's values. Each frame reads it into a
// Style, lets the current tab change that local copy and writes it back before OK and Cancel are
// handled. Members that the current tab does not touch go through this round trip as they were
// read, so edits made on several tabs add up. The written form from the first frame is kept beside
// it for comparison on OK. Palettes and the border preview are painted by kit, which fits them
// into the ImGui layout.
constexpr const char* kTabs[] = {"Number", "Alignment", "Font", "Border", "Fill", "Protection"};

// A missing or unreadable "style" gives the default style, so the tabs have a full style to edit
// in either case.
st::Style read(const json& values) {
  auto it = values.find("style");
  if (it != values.end())
    if (auto s = model::json_value::read_style(*it)) return *s;
  return st::default_style();
}

// The label's index is cast to and from E, so labels must stand in the order of the enum's values,
// starting at 0 without gaps. A value beyond the last label leaves all buttons off until one is
// clicked.
template <class E>
void radio_row(const char* const* labels, std::size_t n, E& value) {
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  for (std::size_t i = 0; i < n; ++i) {
    float w = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(labels[i]).x;
    if (i) {
      // SameLine comes first to learn where the button would start; NewLine then takes it back if
      // it does not fit. With a start at 350, a width of 60 and a right edge at 400, 410 is past
      // the edge and the button wraps.
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
    }
    if (ImGui::RadioButton(labels[i], static_cast<std::size_t>(value) == i)) value = static_cast<E>(i);
  }
}

// A kit widget drawn at the cursor; the space it painted is reserved in the window.
template <class F>
auto kit(platform::Window& window, F&& draw) {
  // The widget paints into its own painter, so its size can be read from the bounds before
  // anything reaches the window.
  platform::Painter p;
  widgets::Area area = frame::toolkit_area(window, p);
  ImVec2 at = ImGui::GetCursorScreenPos();
  area.cursor = {at.x, at.y};
  area.spacing = 4;
  auto out = draw(area);
  platform::Rect b = p.bounds();
  // Measured from the cursor, not from the top of the paint, so a gap above counts too: cursor at
  // 100 and paint from 104 to 160 reserve 60. Nothing painted gives 0, raised to 1 below.
  float h = b.height() > 0 ? b.max.y - at.y : 0;
  float w = b.width() > 0 ? b.max.x - at.x : 0;
  p.emit(ImGui::GetWindowDrawList());
  // ImGui does not know about painted shapes; without this item the next widget would be drawn
  // over them.
  ImGui::Dummy(ImVec2(std::max(w, 1.f), std::max(h, 1.f)));
  return out;
}

// Falls back to the colors of a default Theme when no workbook is open.
std::array<std::uint32_t, 12> theme_colors(const SheetApp& app) {
  const auto* doc = app.session.doc();
  return doc && doc->workbook ? doc->workbook->theme.colors : st::Theme{}.colors;
}

// The category list, the text box and the sample buttons all write the local code, and the style
// is updated from it once at the end.
void number_tab(SheetApp& app, st::Style& s) {
  std::string code(s.num_fmt.code());
  ImGui::BeginGroup();
  ImGui::TextUnformatted("Category:");
  for (const auto& c : number_categories()) {
    std::string name(c.name);
    // Highlighted only on an exact match, so a custom code may leave every category unlit.
    if (ImGui::Selectable(name.c_str(), code == c.code, 0, ImVec2(130, 0))) code = c.code;
  }
  ImGui::EndGroup();
  ImGui::SameLine(0, 16);
  ImGui::BeginGroup();
  ImGui::TextUnformatted("Sample");
  std::string sample;
  // The sample is the active cell's value in the edited format. It follows the workbook's date
  // system, since the same serial number is a different day under 1904. Without an open sheet it
  // stays empty.
  if (const auto* doc = app.session.doc(); doc && doc->workbook)
    if (const auto* sheet = doc->workbook->sheet(doc->workbook->active_sheet))
      sample = numfmt::format_value(sheet->value(doc->selection.active), numfmt::NumberFormat::cached(code),
                                    doc->workbook->date_system == core::date::DateSystem::D1904)
                   .text;
  data_label::text(sample.empty() ? std::string(" ") : sample);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted("Type (custom format code):");
  text_box("##code", code, 260);
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  bool first = true;
  for (auto c : sample_codes()) {
    std::string label(c);
    // The false makes ImGui measure the whole text instead of stopping at "##", which a code such
    // as #,##0 contains. The padding is the button's own, on both sides.
    float w = ImGui::CalcTextSize(label.c_str(), nullptr, false).x + ImGui::GetStyle().FramePadding.x * 2;
    if (!first) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
    }
    first = false;
    if (data_label::button(label)) code = label;
  }
  ImGui::EndGroup();
  // A new format is created only if the code really differs; otherwise the style keeps the one it
  // had.
  if (code != s.num_fmt.code()) s.num_fmt = st::NumFmt::create(code);
}

void alignment_tab(st::Style& s) {
  static const char* const kH[] = {"General", "Left",    "Center", "Right", "Fill", "Justify",
                                   "Center Across Selection", "Distributed"};
  static const char* const kV[] = {"Top", "Center", "Bottom", "Justify", "Distributed"};
  bold_text("Horizontal");
  // Both groups have buttons named Center, Justify and Distributed, so each needs its own ID
  // scope.
  ImGui::PushID("h");
  radio_row(kH, std::size(kH), s.align.h);
  ImGui::PopID();
  bold_text("Vertical");
  ImGui::PushID("v");
  radio_row(kV, std::size(kV), s.align.v);
  ImGui::PopID();
  int indent = s.align.indent;
  // The clamp is needed beyond the slider's own limits: a value typed after Ctrl+click may exceed
  // them, and the cast to eight bits would wrap it.
  if (ImGui::SliderInt("Indent", &indent, 0, 15)) s.align.indent = static_cast<std::uint8_t>(std::clamp(indent, 0, 15));
  int rot = rotation_shown(s.align.rotation);
  // Written only when moved: merely showing the tab must not undo stacked text (255).
  if (ImGui::SliderInt("Orientation (degrees)", &rot, -90, 90))
    s.align.rotation = static_cast<std::int16_t>(std::clamp(rot, -90, 90));
  ImGui::Checkbox("Wrap text", &s.align.wrap);
  ImGui::SameLine();
  ImGui::Checkbox("Shrink to fit", &s.align.shrink);
}

void font_tab(platform::Window& window, SheetApp& app, st::Style& s) {
  ImGui::SetNextItemWidth(240);
  if (ImGui::BeginCombo("Font", s.font.name.c_str())) {
    for (const auto& fam : fonts::families())
      if (data_label::selectable(fam, fam == s.font.name)) s.font.name = fam;
    ImGui::EndCombo();
  }
  ImGui::SetNextItemWidth(240);
  // The format also rounds: a drag sets whole sizes, while a stored 10.5 stays until the slider is
  // moved.
  ImGui::SliderFloat("Size", &s.font.size, 6, 72, "%.0f");
  ImGui::Checkbox("Bold", &s.font.bold);
  ImGui::SameLine();
  ImGui::Checkbox("Italic", &s.font.italic);
  ImGui::SameLine();
  ImGui::Checkbox("Strikethrough", &s.font.strike);
  static const char* const kU[] = {"None", "Single", "Double", "Single Accounting", "Double Accounting"};
  static const char* const kPos[] = {"Normal", "Superscript", "Subscript"};
  ImGui::PushID("u");
  radio_row(kU, std::size(kU), s.font.underline);
  ImGui::PopID();
  ImGui::PushID("pos");
  radio_row(kPos, std::size(kPos), s.font.vert);
  ImGui::PopID();
  ImGui::TextUnformatted("Color:");
  auto colors = theme_colors(app);
  auto chosen = kit(window, [&](widgets::Area& a) { return widgets::color_palette(a, colors, "Automatic"); });
  // No click leaves the color alone. Both "none" and a hex text that cannot be read give the
  // default Color.
  if (chosen) s.font.color = *chosen == "none" ? st::Color() : st::Color::from_hex(*chosen).value_or(st::Color());
}

void border_tab(platform::Window& window, SheetApp& app, st::Style& s) {
  // A reference into the style, so presets and side choices show in the preview below within the
  // same frame.
  auto& b = s.borders;
  auto& memory = window.memory();
  // None resets the whole Borders value, diagonals included, while Outline sets only the four
  // outer sides and keeps the diagonals.
  if (ImGui::Button("None")) b = st::Borders{};
  widgets::report_item(memory, "format_cells/border_preset/none", widgets::Role::Button, "None");
  ImGui::SameLine();
  if (ImGui::Button("Outline"))
    for (auto* side : {&b.top, &b.bottom, &b.left, &b.right}) *side = st::BorderLine{st::BorderStyle::Thin, st::Color()};
  widgets::report_item(memory, "format_cells/border_preset/outline", widgets::Role::Button, "Outline");
  struct Side {
    const char* name;
    st::BorderLine* line;
  } sides[] = {{"Top", &b.top},   {"Bottom", &b.bottom},         {"Left", &b.left},
               {"Right", &b.right}, {"Diagonal \xE2\x86\x98", &b.diag_down}, {"Diagonal \xE2\x86\x97", &b.diag_up}};
  // The index is cast to BorderStyle, so the order must follow its values: "medium" at 2 stores
  // the value 2.
  static const char* const kLines[] = {"none", "thin", "medium", "thick", "dashed", "dotted", "double"};
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text("\xE2\x86\x98\xE2\x86\x97");
  for (const auto& side : sides) {
    ImGui::PushID(side.name);
    ImGui::AlignTextToFramePadding();
    ImGui::Text("%s:", side.name);
    ImGui::SameLine(110);
    for (std::size_t i = 0; i < std::size(kLines); ++i) {
      if (i) ImGui::SameLine();
      bool on = static_cast<std::size_t>(side.line->style) == i;
      // The explicit size lets the choices share a line, as a Selectable without a width fills the
      // rest of the row. A click changes the style only and keeps the line's color.
      if (ImGui::Selectable(kLines[i], on, 0, ImGui::CalcTextSize(kLines[i])))
        side.line->style = static_cast<st::BorderStyle>(i);
      // A choice item reads as its side and its line joined by a blank.
      std::string choice = std::string(side.name) + " " + kLines[i];
      widgets::report_item(memory, "format_cells/" + choice, widgets::Role::SelectableLabel, choice);
    }
    ImGui::PopID();
  }
  const auto* doc = app.session.doc();
  st::Theme theme = doc && doc->workbook ? doc->workbook->theme : st::Theme{};
  // The lambda returns a dummy 0 because kit stores and returns the result of draw, which cannot
  // be void.
  kit(window, [&](widgets::Area& a) {
    border_preview::sample(a, b, theme);
    return 0;
  });
}

void fill_tab(platform::Window& window, SheetApp& app, st::Style& s) {
  ImGui::TextUnformatted("Background Color:");
  auto colors = theme_colors(app);
  auto chosen = kit(window, [&](widgets::Area& a) { return widgets::color_palette(a, colors, "No Color"); });
  // Without a click the fill must stay as it is, patterns included.
  if (!chosen) return;
  if (*chosen == "none") {
    s.fill = st::Fill{};
  } else if (auto c = st::Color::from_hex(*chosen)) {
    // A solid fill shows its foreground color, so the chosen color goes to fg and bg is reset. An
    // unreadable hex text changes nothing.
    s.fill.pattern = st::PatternType::Solid;
    s.fill.fg = *c;
    s.fill.bg = st::Color();
  }
}

void protection_tab(st::Style& s) {
  ImGui::Checkbox("Locked", &s.protection.locked);
  ImGui::Checkbox("Hidden", &s.protection.hidden);
  ImGui::TextWrapped(
      "Locking cells or hiding formulas has no effect until you protect the worksheet (Review \xE2\x80\xBA Protect "
      "Sheet).");
}

}  // namespace format_cells_detail

void format_cells_page(Frame& f) {
  using namespace format_cells_detail;
  Dialog& d = f.d;
  json& v = *d.values;
  // What the dialog opened with, in the same written form as every frame's style, so
  // that OK can tell which members the user changed.
  if (!v.contains("opened")) v["opened"] = model::json_value::style(read(v));

  for (const char* tab : kTabs) {
    // The tab's text is also the stored page name, compared again in the chain below; a renamed
    // tab must be changed in both places.
    if (ImGui::Selectable(tab, d.page == tab, 0, ImGui::CalcTextSize(tab))) d.page = tab;
    ImGui::SameLine(0, 14);
  }
  ImGui::NewLine();
  ImGui::Separator();

  st::Style s = read(v);
  if (auto* atlas = platform::FontAtlas::current()) atlas->need_text(s.font.name);
  if (d.page == "Number") number_tab(f.app, s);
  else if (d.page == "Alignment") alignment_tab(s);
  else if (d.page == "Font") font_tab(f.window, f.app, s);
  else if (d.page == "Border") border_tab(f.window, f.app, s);
  else if (d.page == "Fill") fill_tab(f.window, f.app, s);
  else if (d.page == "Protection") protection_tab(s);
  // Written before ok_cancel, so an OK on this frame already includes this frame's edits.
  v["style"] = model::json_value::style(s);

  // OK applies what changed (dialogs::accept).
  ok_cancel(f.accept, f.keep_open, f.enter, f.ctrl);
}

}  // namespace ui::dialogs::pages
