#pragma once
// The main window's interface object: the engine session, the host services, the
// interface settings and what the window shows besides the workbook (message box,
// toast, notice). Everything that changes a document goes through `run`.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/print_run.h"
#include "engine/session.h"
#include "ui/backstage/state.h"
#include "ui/control.h"
#include "ui/desktop_theme.h"
#include "ui/dialogs/state.h"
#include "ui/frame.h"
#include "ui/keytips.h"
#include "ui/ribbon/keytip_table.h"
#include "ui/ribbon/ribbon.h"
#include "ui/ribbon/title_bar.h"
#include "ui/menu_bar.h"
#include "ui/pivot_pane/state.h"
#include "ui/grid_input/state.h"
#include "ui/formula_bar/edit_state.h"
#include "ui/platform/events.h"
#include "ui/tabs/state.h"
#include "ui/text_box.h"
#include "ui/ui_state.h"
#include "ui/widgets/accessible.h"
#include "ui/grid/view.h"

namespace ui::platform {
class FontAtlas;
class Window;
struct FrameOutput;
}

namespace ui {

// A file picker's answer: the chosen path, nothing when the person cancelled, or why no
// picker could be shown (it could not start, found no display, or failed).
using Picked = std::expected<std::optional<std::string>, std::string>;

// A print file the system could not open: where it was written (empty when it could not
// be written) and why; `no_opener` when no program to open it is installed.
struct PrintFailure {
  std::string path;
  std::string why;
  bool no_opener = false;
};
// Told of a print's failure, on any thread, at once or when the opener has ended.
using PrintFailed = std::function<void(PrintFailure)>;

// What the desktop gives the interface; an empty function is a service the host lacks.
struct Services {
  // The pickers may run on a thread of their own while the window's frames go on (the
  // desktop's do: they are programs of their own); otherwise they are asked and answer
  // within the frame.
  bool pickers_beside = false;
  // Closes the pickers open now: each answers as if cancelled.
  std::function<void()> close_pickers;
  std::function<Picked()> pick_open;
  std::function<Picked(const std::string& suggested_name)> pick_save;
  std::function<std::optional<std::string>()> pick_picture;
  // A picture picker that answers later: it appends (file name, bytes) to the inbox it is given.
  std::function<void(dialogs::PictureInbox inbox)> request_picture;
  std::function<void(const std::string& address)> open_external;
  std::function<std::expected<void, std::string>(const std::string& html, const std::string& text)> set_clipboard_html;
  std::function<std::optional<std::string>()> get_clipboard_html;
  std::function<void(const std::string& file_name, std::span<const std::uint8_t> bytes)> download;
  std::function<void()> request_open;
  // Writes the PDF to a temporary file and hands it to the system's opener.
  std::function<void(std::span<const std::uint8_t> pdf, PrintFailed failed)> print_pdf;
  // Files loaded in the background: (name, bytes).
  std::shared_ptr<std::pair<std::mutex, std::vector<std::pair<std::string, std::vector<std::uint8_t>>>>> pending_loads;
};

// Workbook links open at once only for web and mail addresses; anything else is
// confirmed first, since a link may name any program or file.
bool link_opens_without_asking(std::string_view target) noexcept;

struct Notice {
  std::string text;
  bool warning = false;
  std::optional<std::pair<std::string, std::string>> action;  // button label, dialog id
};

struct MessageBox {
  std::string title;
  std::string text;
  // Asks whether to quit and drop unsaved changes ("Discard" / "Cancel").
  bool confirm_quit = false;
  // Asks before a link is handed to the desktop ("Open" / "Cancel").
  std::optional<std::string> confirm_open;
  // Asks before a command writes over an existing file ("Replace" / "Cancel"): the
  // command and the path it is run with.
  std::optional<std::pair<std::string, std::string>> confirm_replace = std::nullopt;
  // The replace is a Save chosen in Save Changes?: once saved, the document closes, and
  // quitting goes on.
  bool close_after = false;
  bool quit_after = false;
  // Offers to save the written print file elsewhere ("Save a Copy…" / "Close").
  std::optional<std::string> save_copy_of = std::nullopt;
};

// A cell being edited: the buffer, the caret in characters, where it is typed.
using EditState = editor::EditState;

// The scroll position of one sheet in sheet points, past the frozen panes' edge.
struct SheetView {
  float x = 0;
  float y = 0;
  friend bool operator==(const SheetView&, const SheetView&) = default;
};

// Frame timings the inspection reports.
struct FramePerf {
  double frame_ms = 0;
  double grid_ms = 0;
  double fps = 0;
};

// The text after the command prefix of an engine error (after the first "`: ").
std::string clean_error(std::string_view text);

class SheetApp;
// What follows a command's result, given the window and the result as `SheetApp::run`
// gives it.
using Then = std::function<void(SheetApp&, const std::expected<nlohmann::json, std::string>&)>;

// A print or PDF export drawing in the background: the run, what the window does with
// its result, and the agents waiting for it. Dropped unfinished (the window closing), it
// stops the run and tells the agents so.
struct PrintJob {
  std::unique_ptr<engine::paper::PrintRun> run;
  Then then;
  std::vector<control::ReplySender> waiting;
  // The Print page's preview: it gives way to a print or export, and ends with the page.
  bool page_preview = false;

  PrintJob(std::unique_ptr<engine::paper::PrintRun> r, Then t) : run(std::move(r)), then(std::move(t)) {}
  PrintJob(PrintJob&&) noexcept = default;
  PrintJob& operator=(PrintJob&&) noexcept = default;
  ~PrintJob();
};

// Refusing a second print while one draws.
// A paste from the system clipboard whose owner did not answer in time.
inline constexpr std::string_view kPasteUnanswered =
    "Nothing was pasted: the program holding the clipboard did not answer.";
// A save asked while its picker is open beside the window.
inline constexpr std::string_view kSavePickerOpen =
    "A file picker is open: the workbook is saved once a path is chosen in it.";
// How long a status bar note stays.
inline constexpr std::chrono::milliseconds kStatusNoteLasts{10000};

inline constexpr std::string_view kPrintBusy =
    "A print is already under way: wait for it to finish, or press Esc to stop it.";

class SheetApp {
 public:
  SheetApp(engine::Session session, Services services);

  engine::Session session;
  Services services;
  UiState state;
  desktop_theme::DesktopTheme desktop_theme;
  std::optional<control::RequestReceiver> control;
  control::Shots shots;
  // The active workbook's notice: each workbook has its own, which leaves with it.
  std::optional<Notice>& notice();
  const std::optional<Notice>& notice() const;
  std::optional<MessageBox> message;
  std::optional<std::pair<std::string, double>> toast;  // text, raised at (ms since the epoch)
  // A passing word in the status bar: text, raised at (ms since the epoch).
  std::optional<std::pair<std::string, double>> status_note;
  std::uint8_t status_mode = 0;
  // Set once quitting is decided; the window closes at the end of the frame.
  bool quit = false;
  // The language the installed font definitions were built for, when any were.
  std::optional<i18n::Language> fonts_language;
  // Input batches queued by the control channel, one appended to each frame's input.
  std::deque<std::vector<platform::Event>> synthetic;
  std::optional<EditState> edit;
  // The text box shape being edited in place.
  std::optional<text_box::EditState> text_box_edit;
  // The open dialog; the frame takes it out while drawing it.
  std::optional<dialogs::Dialog> dialog;
  // The print or PDF export drawing in the background, if any.
  std::optional<PrintJob> print_job;
  // The File view's state while it is open.
  std::optional<backstage::Backstage> backstage;
  // The grid and its cells area as last drawn: x, y, width, height in points.
  std::optional<std::array<float, 4>> grid_rect, cells_rect;
  std::array<float, 2> window_size{0, 0};
  FramePerf perf;
  std::optional<std::uint64_t> selected_object;
  // The right-hand task pane to show, by name ("formatChart": Format Chart); none when closed.
  std::optional<std::string> task_pane;
  // The workbook whose chart the Format Chart pane shows; the pane closes with it.
  std::optional<std::uint64_t> chart_pane_doc;
  // The workbook in front and its selected object as the pane last saw them.
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chart_pane_seen;
  // The task pane's width as the user last dragged it (300 at first, at least 96).
  float task_pane_width = 300;
  // The PivotTable field list: its width and the field list kept for the pivot under the active cell.
  pivot_pane::State pivot_pane;
  // Scroll positions by (document id, sheet index); entries of closed documents stay unused.
  std::map<std::pair<std::uint64_t, std::size_t>, SheetView> views;
  // The menus drawn in the title area, and the items chosen but not yet served.
  menu_bar::MenuBar menu;
  // The panels plugged into the frame's regions, and the regions as last laid out.
  frame::Hooks hooks;
  std::optional<frame::FrameLayout> layout;
  // Key-tip navigation, the table it walks and the ribbon control a key tip asked to
  // open in this frame.
  keytips::KeyTips keytips;
  std::vector<lists::KeytipEntry> keytip_table{keytips::keytip_table::rows().begin(),
                                               keytips::keytip_table::rows().end()};
  std::optional<std::string> keytip_control;
  // What the ribbon drew in the last frame, for `ui.inspect`.
  ribbon::Inspect ribbon_inspect;
  // The accessible descriptions the widgets reported in the last frame, in drawing order.
  widgets::AccessFrame accessible;
  // AutoSave: switched on by the title bar or the File view; off at start.
  bool auto_save = false;
  double last_auto_save_ms = 0;
  // The window title last sent to the window.
  std::optional<std::string> window_title;
  // Which pointer events the windows over the frame own (pop-ups, menus, dialogs).
  frame::PointerGate pointer_gate;
  // The grid's pointer gesture, hover and requested popups between frames.
  grid::InputState grid_input;
  // The sheet-tab strip's and status bar's state between frames (rename draft, tab menu, ...).
  tabs::State tabs;
  // The worksheet view's state between frames.
  grid::GridState grid;
  // Popups of the formula bar and the cell editor, painted over everything at the end of the frame.
  platform::Painter popups;

  // The active sheet's scroll position: the one kept here, else the one stored in the sheet.
  SheetView view() const;
  // The same entry for change, made from the stored one; nothing without a document.
  SheetView* view_mut();
  // The position the active sheet's stored top-left cell stands for (0, 0 outside the normal view).
  SheetView saved_view() const;
  // Writes each scrolled sheet's top-left cell into the active workbook before a save.
  void store_view_state();

  // The interface's command runner: interface-level identifiers here, the rest to the engine.
  std::expected<nlohmann::json, std::string> run(std::string_view id, const nlohmann::json& params);
  // Runs a print, preview or PDF export, or a save to a PDF (`engine::paper::PrintRun::runs`)
  // as `run` would, but drawn in the background: the window goes on drawing and answering,
  // the status bar shows the pages and Escape stops it. Gives the result at once when the
  // run cannot begin (a refusal, or another print under way: the Print page's preview alone
  // is stopped to make way); otherwise nothing, and `then` gets the result when the run
  // ends (from `print_step`).
  std::optional<std::expected<nlohmann::json, std::string>> run_in_background(std::string_view id,
                                                                             const nlohmann::json& params,
                                                                             Then then = {});
  // The same from a person's road: a failure is shown when it comes.
  void run_in_background_or_alert(std::string_view id, const nlohmann::json& params);
  // Once a frame: finishes the background print when it has ended (its file written, its
  // result handed on) and keeps its waiting agents waiting while it draws.
  void print_step();
  // Stops the background print; nothing is written.
  void stop_print();
  void run_or_alert(std::string_view id, const nlohmann::json& params);
  void alert(std::string_view text);
  void open_dialog(std::string_view id, const nlohmann::json& args);
  // Opens the File view at `page` (committing an edit first); while it is open only the page changes.
  void open_backstage(backstage::Page page);
  // Closes the File view when a document other than the one it was opened for is active.
  void follow_document();
  // Where no file picker can be shown (`why`; empty when the host has none): the File
  // view's Save As or Open page with its path entry taking the keyboard.
  void ask_path_in_window(backstage::Page page, std::string why);
  // Commits every edit under way (cell, formula bar, text box, header or footer) as
  // before the File view opens; false when one was refused (a message box says why).
  bool commit_open_edits();
  // Starts editing the active cell: with `text` typed over it, or with its own content.
  void begin_edit(std::optional<std::string> text, bool in_formula_bar = false);
  // Writes the edit into the cell (as an array formula, or into every selected cell with
  // `fill`) and moves the active cell by (rows, cols); false when the write failed (the
  // message box then says why and the edit stays).
  bool commit_edit(int rows, int cols, bool array = false, bool fill = false);
  void cancel_edit();
  // Starts editing the text of the active sheet's text box `id` (committing a cell edit
  // first); false when it cannot begin (the message box may say why).
  bool begin_text_box_edit(std::uint32_t id);
  // Writes a changed text box text; the failure text when it could not (the edit stays).
  std::optional<std::string> commit_text_box_edit();
  // Moves the active cell after an entry: through a selection of several cells, else by the step.
  void move_after_enter(int rows, int cols);
  // "Ready", "Enter", "Edit" or "Point".
  std::string_view mode() const;
  void open_path(const std::string& path);
  using Opened = std::function<void(SheetApp&, const std::expected<nlohmann::json, std::string>&)>;
  // A pipe may be slow or never end: when `path` is one and the host lets work run beside
  // the frames, its bytes are read on a thread of their own up to the size limit and open
  // in a later frame, `done` hearing how (true). False: not a pipe, nothing started.
  bool read_pipe_beside(const std::string& path, Opened done);
  bool pipe_reading() const noexcept { return pipe_read_ != nullptr; }
  // Runs a write the user allowed to replace an existing file (`MessageBox::confirm_replace`),
  // then closes and quits as the box asks.
  void replace_confirmed(const MessageBox& box);
  // After a save that Save Changes? asked for: the document, saved, closes, and quitting
  // goes on. A document still changed (only a copy was written) stays open.
  void close_after_save(bool quit_after);
  // What follows a successful open: the File view closes, a path joins the recent list
  // and the file's warnings become the notice.
  void after_open(const std::optional<std::string>& path, const nlohmann::json& result);
  void show_open_warnings(const nlohmann::json& result);
  // After a file was written at `path`: a format that does not hold the workbook (CSV,
  // a web page, a PDF) gets a notice naming the file and saying the workbook is not saved.
  void copy_written(const std::string& path);
  // Opens the files the host delivered as bytes since the last frame.
  void open_pending_loads();
  // Opens a file's bytes under `name` as a load from the host does (no recent entry: the
  // bytes have no path to open again).
  std::expected<nlohmann::json, std::string> open_loaded(const std::string& name, std::string_view bytes);
  // Pastes text from outside with the HTML read with it, else the host clipboard's HTML
  // when it has some.
  void paste_external(const std::string& text, const std::optional<std::string>& html = std::nullopt);
  // Runs a copy or cut command and puts its text on the clipboard (HTML too when the host can).
  void copy_to_clipboard(platform::FrameOutput& output, std::string_view id);
  // Prints: the engine makes the PDF, the host prints it.
  void print_now(const nlohmann::json& params);
  // Says why the prints since the last frame could not be opened, with where they were written.
  void show_print_failures();
  // Saves the print file at `path` where the person picks (or types, without a picker).
  void save_print_copy(const std::string& path);
  // The font names the active workbook uses: styles, the theme's major and minor fonts,
  // then shape texts, duplicates kept.
  std::vector<std::string> used_fonts() const;
  // Ends a text box edit on Escape or a press outside its editor.
  void text_box_step(platform::FrameInput& input);
  // Runs key-tip navigation over the frame's input (unless the File view is open) and
  // carries out what it completed.
  // Runs key tips over the frame's input and carries out completed ones; true when the
  // typed sequence changed or the tips hid, so the open popups should close.
  bool keytip_step(platform::FrameInput& input, bool text_field_focused, bool popup_open);
  // Serves the chosen menu items (shortcuts included) in order.
  void serve_menu(platform::FrameOutput& output);
  // A key press and release for the editor that has the keyboard, in the next frame (Undo
  // or the Edit menu's Copy acting on the text being edited).
  void press_in_editor(int key, int mods);
  // Closes the pop-ups the program paints itself (the names list, the sheet-tab menu).
  void close_overlays(platform::Memory& memory);
  // Carries out what the engine's commands left for the interface.
  void after_engine();

  // The workbook of the open dialog, or of one it returns to, that is a form holding typed
  // changes its OK would make (a note being written): an unsaved change of that workbook.
  std::optional<std::uint64_t> form_holds_change() const;
  // Titles of the documents with unsaved changes, such a form's document included.
  std::vector<std::string> modified_documents() const;
  // Quits unless documents have unsaved changes and `force` is off; then asks the user
  // (message box) and fails with a message an agent can act on. An open file picker is
  // closed first.
  std::expected<void, std::string> request_quit(bool force);

  // What a picker's answer is for: the window (a file to open), or the workbook in front
  // when it opened, which the answer then goes to even if another came to the front
  // meanwhile; refused with a message when that workbook was closed.
  enum class PickFor { Window, Workbook };
  // Asks a file picker and hands its answer to `then`: beside the frames when the host's
  // pickers allow it (true: the answer comes in a later frame; while a picker is open no
  // second one starts), else at once (false).
  bool pick_beside(std::function<Picked()> pick, std::function<void(SheetApp&, Picked)> then, PickFor pick_for);
  bool picker_open() const noexcept { return picker_ != nullptr; }
  // Runs `act` with the workbook `doc` in front, so that what was opened for a workbook (a
  // dialog, a pane, a picker) acts on it even when another came to the front meanwhile.
  // What is being typed in front is written first. The front comes back after, unless
  // `act` brought another workbook forward. False, running nothing, when `doc` is closed
  // or an entry was refused (a message box says why).
  bool with_front(std::uint64_t doc, const std::function<void()>& act);
  // Whether the workbook `doc` is open.
  bool doc_open(std::uint64_t doc) const;
  // Where the workbook `doc` stands among the open ones.
  std::optional<std::size_t> doc_index(std::uint64_t doc) const;
  // The open workbooks in order, as the Window menu and Switch Windows list them: the
  // title, and whether it is in front. Choosing the i-th runs `window.activate` {index: i}.
  std::vector<std::pair<std::string, bool>> open_windows() const;
  // Closes the open file picker; what asked for it is dropped.
  void close_picker();
  // Hands the open picker's answer, once it came, to what asked for it (each frame's
  // logic does).
  void take_picker_answer();
  // What a Save As picker's answer comes to (also without a picker: the error says why
  // none could be shown, empty when none is installed).
  void save_as_picked(const std::string& suggested, Picked picked);

  void raw_input_hook(platform::FrameInput& input);
  // The window's title: the active document's display title, " — Edited" when changed.
  std::string title() const;
  void logic(platform::Window& window);
  // Shows `text` in the status bar for a while.
  void note_in_status(platform::Window& window, std::string_view text);
  void ui(platform::Window& window);

 private:
  // A text field of the open dialog held the keyboard at the end of the last frame.
  bool dialog_field_focused_ = false;

  friend void ribbon::title_bar(SheetApp& app, platform::Window& window, platform::Rect rect);
  void draw_message_box(platform::Window& window, widgets::Area& area);
  // `run` around the engine's run: what comes before (edits committed, interface commands,
  // refusals; a result here ends the run) and after (downloads, notices, selection).
  std::optional<std::expected<nlohmann::json, std::string>> before_command(std::string_view id, const nlohmann::json& p);
  std::expected<nlohmann::json, std::string> after_command(std::string_view id, const nlohmann::json& p,
                                                           std::expected<nlohmann::json, std::string> r);
  // Hands a printed PDF to the system (`print_now`'s end).
  void hand_to_printer(const std::expected<nlohmann::json, std::string>& r);
  // Says why a print or export failed; one the person stopped only in a toast.
  void print_failed(const std::string& error);
  void draw_title_bar(platform::Window& window, frame::Rect rect);
  void auto_save_step(double now);
  std::optional<std::chrono::steady_clock::time_point> last_frame_;
  void update_fonts(platform::FontAtlas& atlas);
  bool workbook_fonts_changed();
  // What the last request for a save path came to, set by `open_dialog("saveAs")`: the
  // path written, or why nothing was saved.
  bool save_asked_ = false;
  std::string saved_to_;
  std::optional<std::string> save_failure_;
  // The picker asked for the path is open beside the window: the save is to come.
  bool save_pending_ = false;
  // Notices by document id (0: while none is open).
  std::map<std::uint64_t, std::optional<Notice>> notices_;
  // Print failures arriving from the host's threads, and how to wake the window for them.
  struct PrintInbox {
    std::mutex mu;
    std::vector<PrintFailure> failures;
    std::function<void()> wake;
  };
  std::shared_ptr<PrintInbox> print_inbox_ = std::make_shared<PrintInbox>();
  // The file picker open beside the frames, what its answer continues, and the presses
  // dropped while it is open (their releases go too).
  struct PickerWait;
  std::shared_ptr<PickerWait> picker_;
  std::function<void(SheetApp&, Picked)> picker_then_;
  // The workbook the open picker answers to: (document id, its title then).
  std::optional<std::pair<std::uint64_t, std::string>> picker_for_;
  // Hands a picker's answer to `then` with the workbook it was opened for in front, and
  // brings back the one that was.
  void answer_picker(const std::pair<std::uint64_t, std::string>& target, Picked answer,
                     const std::function<void(SheetApp&, Picked)>& then);
  // Keeps the selected object with the workbook it was selected in as the front changes.
  void follow_front();
  std::uint64_t front_seen_ = 0;
  std::map<std::uint64_t, std::uint64_t> selected_by_doc_;
  std::function<void()> wake_window_;
  // The pipe being read beside the frames (the thread keeps its own share, so a window
  // gone first leaves it nothing freed to touch) and what its end continues.
  struct PipeRead;
  std::shared_ptr<PipeRead> pipe_read_;
  Opened pipe_done_;
  void take_pipe_bytes();
  std::vector<std::pair<bool, int>> picker_dropped_;  // (a button, its key or button)
  void drop_input_for_picker(platform::FrameInput& input);
  // The last failure `run` gave was already put to the person in the window (a question,
  // the path entry, a cancelled picker): `run_or_alert` shows nothing more.
  bool failure_shown_ = false;
  bool fonts_ready_ = false;
  bool title_dragging_ = false;
  bool window_focused_ = true;
  // Menu items wait a frame for the focused small field to let go of the keyboard.
  bool letting_go_ = false;
  bool maximized_ = false;
  std::optional<i18n::Language> language_shown_;
  std::pair<const void*, std::size_t> fonts_key_{nullptr, 0};
  std::vector<std::string> bound_fonts_, fonts_bound_for_;
};

}  // namespace ui
