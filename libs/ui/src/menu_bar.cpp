/*
 * Holds the menu table and carries a menu choice from its id to the code that acts on it. Each
 * entry pairs a label with an id and a shortcut written in Mac terms. take_shortcuts() matches key
 * presses against those shortcuts and passes the id to the bar; serve() later empties the bar's
 * queue, has dispatch() turn each id into a typed action, and calls the handler for that type. The
 * bar also tracks which of the three theme choices is ticked, and the shortcut text functions
 * reword chords for the platform in use.
 */
#include "ui/menu_bar.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "ui/platform/events.h"

namespace ui::menu_bar {

namespace {

// The empty shortcut makes find_shortcut() pass separators over.
Entry sep() { return {"-", "", ""}; }

// The form of an id decides what happens: dispatch() opens a dialog for "dialog:", an address for
// "url:", and treats most plain ids as commands. An entry with an empty shortcut can still be
// chosen, but no key press finds it here.
std::vector<Menu> build_table() {
  return {
      {"File",
       {{"New Workbook", "file.new", "CMD+N"},
        {"New from Sample…", "dialog:start", ""},
        {"Open…", "file.open", "CMD+O"},
        sep(),
        {"Close", "file.close", "CMD+W"},
        {"Save", "file.save", "CMD+S"},
        {"Save As…", "file.saveAs", "CMD+SHIFT+S"},
        {"Export as CSV…", "dialog:saveCopy:csv", ""},
        {"Save as Web Page…", "dialog:saveCopy:html", ""},
        sep(),
        {"Page Setup…", "dialog:pageSetup", ""},
        {"Print…", "file.print", "CMD+P"},
        sep(),
        {"Properties…", "dialog:backstage:info", ""},
        sep(),
        {"Exit", "app.quit", "CMD+Q"}}},
      {"Edit",
       {{"Undo", "edit.undo", ""},
        {"Redo", "edit.redo", ""},
        sep(),
        {"Cut", "edit.cut", ""},
        {"Copy", "edit.copy", ""},
        {"Paste", "edit.paste", ""},
        {"Paste Special…", "dialog:pasteSpecial", "CTRL+CMD+V"},
        sep(),
        {"Fill Down", "edit.fillDown", ""},
        {"Fill Right", "edit.fillRight", ""},
        {"Series…", "dialog:series", ""},
        {"Flash Fill", "edit.flashFill", ""},
        sep(),
        {"Clear All", "edit.clearAll", ""},
        {"Clear Formats", "edit.clearFormats", ""},
        {"Clear Contents", "edit.clearContents", ""},
        sep(),
        {"Delete…", "dialog:deleteCells", ""},
        {"Delete Sheet", "home.deleteSheet", ""},
        sep(),
        {"Find…", "dialog:find", ""},
        {"Replace…", "dialog:find:replace", "CTRL+H"},
        {"Go To…", "dialog:goTo", "CTRL+G"}}},
      {"View",
       {{"Normal", "view.normal", ""},
        {"Page Layout", "view.pageLayout", ""},
        {"Page Break Preview", "view.pageBreakPreview", ""},
        sep(),
        {"Formula Bar", "view.formulaBar", ""},
        {"Gridlines", "view.gridlines", ""},
        {"Headings", "view.headings", ""},
        sep(),
        {"Zoom…", "dialog:zoom", ""},
        {"Zoom to Selection", "view.zoomToSelection", ""},
        {"Freeze Panes", "view.freezePanes", ""},
        {"Freeze Top Row", "view.freezeTopRow", ""},
        {"Unfreeze Panes", "view.unfreezePanes", ""},
        sep(),
        {"Display Theme", "view.theme", ""},
        {"Collapse Ribbon", "view.collapseRibbon", "CMD+ALT+R"}}},
      {"Insert",
       {{"Cells…", "dialog:insertCells", ""},
        {"Rows", "home.insertRows", ""},
        {"Columns", "home.insertColumns", ""},
        {"Sheet", "home.insertSheet", "SHIFT+F11"},
        sep(),
        {"Chart", "insert.recommendedCharts", ""},
        {"Sparklines…", "dialog:sparkline", ""},
        {"PivotTable", "insert.pivotTable", ""},
        {"Table", "insert.table", ""},
        sep(),
        {"Function…", "dialog:insertFunction", "SHIFT+F3"},
        {"Name…", "dialog:defineName", ""},
        {"New Comment", "dialog:comment", ""},
        {"New Note", "dialog:note", ""},
        {"Picture…", "dialog:insertPicture", ""},
        {"Text Box", "insert.textBox", ""},
        {"Link…", "dialog:insertLink", ""},
        {"Checkbox", "insert.checkbox", ""}}},
      {"Format",
       {{"Cells…", "dialog:formatCells", ""},
        {"Row Height…", "dialog:rowHeight", ""},
        {"AutoFit Row Height", "home.autofitRowHeight", ""},
        {"Column Width…", "dialog:columnWidth", ""},
        {"AutoFit Column Width", "home.autofitColumnWidth", ""},
        sep(),
        {"Hide Rows", "home.hideRows", ""},
        {"Unhide Rows", "home.unhideRows", ""},
        {"Hide Columns", "home.hideColumns", ""},
        {"Unhide Columns", "home.unhideColumns", ""},
        sep(),
        {"Rename Sheet…", "dialog:renameSheet", ""},
        {"Hide Sheet", "sheet.hide", ""},
        {"Unhide Sheet…", "sheet.unhide", ""},
        sep(),
        {"Conditional Formatting…", "dialog:manageRules", ""},
        {"Format as Table", "insert.table", ""}}},
      {"Tools",
       {{"Spelling…", "dialog:spelling", ""},
        {"Workbook Statistics", "dialog:statistics", ""},
        {"Check Accessibility", "dialog:accessibility", ""},
        sep(),
        {"Protect Sheet…", "dialog:protectSheet", ""},
        {"Protect Workbook", "review.protectWorkbook", ""},
        sep(),
        {"Goal Seek…", "dialog:goalSeek", ""},
        {"Error Checking…", "dialog:errorChecking", ""},
        {"Evaluate Formula…", "dialog:evaluateFormula", ""},
        sep(),
        {"Record Actions", "automate.recordActions", ""},
        {"Command Palette…", "dialog:commandSearch", "CMD+SHIFT+P"}}},
      {"Data",
       {{"Sort…", "dialog:sort", ""},
        {"Sort A to Z", "data.sortAscending", ""},
        {"Sort Z to A", "data.sortDescending", ""},
        {"Filter", "data.filter", ""},
        {"Clear Filter", "data.clearFilter", ""},
        sep(),
        {"Text to Columns…", "dialog:textToColumns", ""},
        {"Remove Duplicates…", "dialog:removeDuplicates", ""},
        {"Data Validation…", "dialog:dataValidation", ""},
        sep(),
        {"Group", "data.group", ""},
        {"Ungroup", "data.ungroup", ""},
        {"Show Detail", "data.showDetail", ""},
        {"Hide Detail", "data.hideDetail", ""},
        {"Subtotal…", "dialog:subtotal", ""},
        sep(),
        {"Calculate Now", "formulas.calculateNow", ""}}},
      // The open workbooks follow these rows, each bringing its own to the front.
      {"Window",
       {{"New Window", "view.newWindow", ""},
        {"Next Window", "window.next", "CTRL+F6"},
        {"Previous Window", "window.previous", "CTRL+SHIFT+F6"},
        sep(),
        {"Next Sheet", "sheet.next", ""},
        {"Previous Sheet", "sheet.previous", ""}}},
      {"Help",
       {{"Agent Control (MCP)…", "dialog:agents", ""},
        {"Contributors…", "dialog:about:Contributors", ""},
        {"Tallymor on " + std::string(kProductUrl.substr(kProductUrl.find("//") + 2)), "url:" + std::string(kProductUrl),
         ""},
        {"Contact Brenwick Labs…", "url:" + std::string(kContactUrl), ""}}},
  };
}

}  // namespace

// Built on the first call and kept for the life of the program, so references to its entries stay
// valid.
const std::vector<Menu>& table() {
  static const std::vector<Menu> t = build_table();
  return t;
}

// find_shortcut() does not search this menu. Quit is still found by key because Exit in the File
// menu has the same id and shortcut.
const Menu& app_menu() {
  static const Menu m{"Tallymor", {{"About Tallymor", "dialog:about", ""}, sep(), {"Quit", "app.quit", "CMD+Q"}}};
  return m;
}

// Reads modifiers in any order followed by exactly one key, and gives nullopt for anything else.
// "CTRL+CMD+V" becomes Ctrl+Super+V on the Mac and Ctrl+Alt+V elsewhere.
std::optional<Shortcut> parse_shortcut(std::string_view text, bool mac) {
  namespace p = ui::platform;
  Shortcut s;
  bool have_key = false, ctrl = false, cmd = false;
  std::size_t pos = 0;
  // The bound includes text.size() so that a trailing '+' yields an empty part and is refused;
  // with a plain less-than, "H+" would pass as H.
  while (pos <= text.size()) {
    std::size_t plus = text.find('+', pos);
    std::string_view part = text.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos);
    std::string up = core::text::ascii_upper(part);
    // The key has to come last: in "H+CMD" the part after H ends the parse. Empty text is refused
    // here as well, as its single part is empty.
    if (part.empty() || have_key) return std::nullopt;
    if (up == "CMD") {
      s.mods |= mac ? p::kModSuper : p::kModCtrl;
      cmd = true;
    } else if (up == "CTRL") {
      s.mods |= p::kModCtrl;
      ctrl = true;
    } else if (up == "ALT") {
      s.mods |= p::kModAlt;
    } else if (up == "SHIFT") {
      s.mods |= p::kModShift;
    } else {
      auto k = p::key_from_name(part);
      if (!k) return std::nullopt;
      s.key = *k;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  // Modifiers alone, such as "CMD+SHIFT", are not a shortcut.
  if (!have_key) return std::nullopt;
  // The Mac's Control beside Command is Ctrl+Alt elsewhere: Ctrl alone would take Ctrl+V.
  if (!mac && ctrl && cmd) s.mods |= p::kModAlt;
  return s;
}

namespace {
// The modifiers of a chord, each followed by "+", in the one order they are shown in.
std::string modifier_names(int mods) {
  namespace p = ui::platform;
  std::string out;
  if (mods & p::kModCtrl) out += "Ctrl+";
  if (mods & p::kModSuper) out += "Super+";
  if (mods & p::kModAlt) out += "Alt+";
  if (mods & p::kModShift) out += "Shift+";
  return out;
}
}  // namespace

// Rewrites Mac modifier symbols inside any text as names and leaves the rest as it is. Control,
// Command and V in symbols become "Ctrl+Alt+V"; Shift, Command and P become "Ctrl+Shift+P",
// whatever order the symbols had.
std::string shortcut_text(std::string_view text, bool mac) {
  namespace p = ui::platform;
  if (mac) return std::string(text);
  struct Symbol {
    std::string_view utf8;
    int mods;
  };
  // Command is Ctrl here; the Mac's Control beside it is Alt, as menu shortcuts read.
  static constexpr Symbol kSymbols[] = {
      {"\u2318", p::kModCtrl}, {"\u21e7", p::kModShift}, {"\u2325", p::kModAlt}, {"\u2303", p::kModCtrl}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    int mods = 0;
    bool control = false, command = false;
    // Gathers a whole run of adjacent symbols before writing anything, so that they come out in
    // one fixed order and Control beside Command can be noticed. The run ends when a full pass
    // over the symbols matches none.
    for (bool more = true; more;) {
      more = false;
      for (const Symbol& sym : kSymbols)
        if (text.substr(i).starts_with(sym.utf8)) {
          mods |= sym.mods;
          control = control || sym.utf8 == "\u2303";
          command = command || sym.utf8 == "\u2318";
          i += sym.utf8.size();
          more = true;
        }
    }
    if (control && command) mods |= p::kModAlt;
    // A run was read and i already stands behind it, so the loop goes on without copying a
    // character.
    if (mods) {
      out += modifier_names(mods);
      continue;
    }
    // Copies one byte at a time; other multi-byte characters come through intact because their
    // bytes follow in order.
    out += text[i++];
  }
  return out;
}

std::string shortcut_label(const Shortcut& s) {
  namespace p = ui::platform;
  std::string out = modifier_names(s.mods);
  // Function keys are numbered from kF1, so kF1 + 5 reads "F6" and the last one covered, kF1 + 24,
  // reads "F25". The other branch takes the key code itself as the character.
  if (s.key >= p::key::kF1 && s.key <= p::key::kF1 + 24)
    out += "F" + std::to_string(s.key - p::key::kF1 + 1);
  else
    out += static_cast<char>(s.key);
  return out;
}

// Decides by the form of the id, with the special cases ahead of the general ones; an id that fits
// none of them becomes a command with empty parameters. Parameters travel as JSON text.
Action dispatch(std::string_view id, bool text_box_editing) {
  using nlohmann::json;
  // While a text box is edited, cut, copy and paste act on its text. This has to come before the
  // clipboard case further down, which would otherwise take cut and copy.
  if (text_box_editing) {
    if (id == "edit.cut") return TextEditCommand{TextEditCommand::Cut};
    if (id == "edit.copy") return TextEditCommand{TextEditCommand::Copy};
    if (id == "edit.paste") return TextEditCommand{TextEditCommand::Paste};
  }
  if (id == "theme:system" || id == "theme:light" || id == "theme:dark")
    return RunCommand{"view.theme", json{{"mode", id.substr(6)}}.dump()};
  if (id.starts_with("url:")) return OpenExternal{std::string(id.substr(4))};
  if (id.starts_with(kWindowPrefix)) {
    std::size_t index = 0;
    for (char c : id.substr(kWindowPrefix.size())) index = index * 10 + static_cast<std::size_t>(c - '0');
    return RunCommand{"window.activate", json{{"index", index}}.dump()};
  }
  if (id.starts_with("dialog:")) {
    std::string_view rest = id.substr(7);
    // Only the first colon after the prefix splits name from argument: "dialog:backstage:info"
    // gives "backstage" and "info". Without a second colon the whole rest is the name and the
    // argument is empty.
    std::size_t colon = rest.find(':');
    std::string_view name = rest.substr(0, colon);
    std::string arg(colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1));
    json params = json::object();
    std::string target(name);
    // The argument has a different parameter name for each dialog. For a dialog not listed here it
    // is dropped and the parameters stay an empty object.
    if (name == "find") {
      if (arg == "replace") params["replace"] = true;
    } else if (name == "note") {
      // Notes and comments share one dialog, told apart by the threaded flag.
      target = "comment";
      params["threaded"] = false;
    } else if (name == "comment") {
      params["threaded"] = true;
    } else if (name == "about") {
      // Set even without an argument, so "dialog:about" passes an empty tab.
      params["tab"] = arg;
    } else if (name == "backstage") {
      params["page"] = arg;
    } else if (name == "saveCopy") {
      params["format"] = arg;
    }
    return OpenDialog{std::move(target), params.dump()};
  }
  // Outside a text box, cut and copy go to the clipboard handler, while paste falls through to the
  // ordinary command below.
  if (id == "edit.cut" || id == "edit.copy") return CopyToClipboard{std::string(id)};
  return RunCommand{std::string(id), "{}"};
}

// Following the system wins over dark, so the dark flag then makes no difference.
std::string_view theme_key(bool system_theme, bool dark) {
  if (system_theme) return "system";
  return dark ? "dark" : "light";
}

// Hands the queue over and leaves it empty, so a choice is served once. The clear() matters
// because a moved-from vector has no guaranteed content.
std::vector<std::string> MenuBar::take_chosen() {
  std::vector<std::string> out = std::move(queue_);
  queue_.clear();
  return out;
}

// Returns whether any tick changed, so a caller can skip updating the menu otherwise. The loop
// does not stop at the first difference: going from light to dark alters two ticks, the old one
// and the new one.
bool MenuBar::sync_checks(bool system_theme, bool dark) {
  std::string_view cur = theme_key(system_theme, dark);
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    bool want = kThemeKeys[i] == cur;
    if (checks_[i] != want) {
      checks_[i] = want;
      changed = true;
    }
  }
  return changed;
}

// checks_ runs parallel to kThemeKeys, so both must keep the same order. An unknown key counts as
// not ticked.
bool MenuBar::checked(std::string_view key) const {
  for (int i = 0; i < 3; ++i)
    if (kThemeKeys[i] == key) return checks_[i];
  return false;
}

// Returns the id of the first entry in table order, so if two entries shared a chord the later one
// would not be reached by key.
std::optional<std::string> MenuBar::find_shortcut(int mods, int key, bool mac) const {
  for (const Menu& m : table())
    for (const Entry& e : m.entries) {
      if (e.shortcut.empty()) continue;
      auto s = parse_shortcut(e.shortcut, mac);
      // The modifiers must match exactly: with Shift held as well, the chord for Print does not
      // match and the one for the Command Palette does. A shortcut that does not parse is passed
      // over.
      if (s && s->mods == mods && s->key == key) return e.id;
    }
  return std::nullopt;
}

// Runs the queued choices in order. The text box state is passed in once and applies to the whole
// batch, even if an earlier choice ends the editing.
void serve(MenuBar& bar, bool text_box_editing, const Handlers& h) {
  // The queue is moved out before the first handler runs, so an id chosen by a handler waits for
  // the next call and does not disturb this loop.
  for (const std::string& id : bar.take_chosen()) {
    std::visit(
        [&](const auto& a) {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, TextEditCommand>) {
            // A handler that is not set means the action is dropped silently; the same holds for
            // the other kinds.
            if (h.text_edit) h.text_edit(a.kind);
          } else if constexpr (std::is_same_v<T, RunCommand>) {
            if (h.run_or_alert) h.run_or_alert(a.id, a.params);
          } else if constexpr (std::is_same_v<T, OpenDialog>) {
            if (h.open_dialog) h.open_dialog(a.name, a.params);
          } else if constexpr (std::is_same_v<T, OpenExternal>) {
            if (h.open_external) h.open_external(a.address);
          } else {
            // The one remaining type is CopyToClipboard. A new Action type needs its own branch
            // above, or it would land here.
            if (h.copy_to_clipboard) h.copy_to_clipboard(a.id);
          }
        },
        dispatch(id, text_box_editing));
  }
}

// Only the presence of the variable counts, so setting it to "0" or to nothing turns the menu off
// as well.
bool enabled() { return std::getenv("TALLYMOR_NO_NATIVE_MENU") == nullptr; }

// Looks at key presses only; releases and chords without an entry return false. The chosen id is
// not acted on here but waits for serve().
void take_shortcuts(MenuBar& bar, platform::FrameInput& in, bool mac) {
  in.take_if([&](const platform::Event& e) {
    const auto* k = std::get_if<platform::KeyEvent>(&e);
    if (!k || !k->pressed) return false;
    auto id = bar.find_shortcut(k->mods, k->key, mac);
    if (!id) return false;
    // A repeat from a held key is matched like the first press but chooses nothing, so holding the
    // chord for New Workbook does not ask for one workbook after another.
    if (!k->repeat) bar.choose(*id);
    return true;
  });
}

}  // namespace ui::menu_bar
