// Start-up: logger, crash report, command line, log file, engine session, interface
// object, settings, window; then the frame loop until the window closes.
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.h"
#include "args.h"
#include "control_server.h"
#include "crash.h"
#include "external_events.h"
#include "host.h"
#include "logging.h"
#include "prefs.h"
#include "ui/desktop_theme.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/i18n.h"
#include "ui/log.h"
#include "ui/platform/window.h"
#include "ui/sheet_app.h"

namespace {

constexpr const char* kTarget = "tallymor";

// Start-up milestones, for the first-frame time.
void log_timing(const char* what) {
  if (!ui::log::enabled(ui::log::Level::Debug, kTarget)) return;
  auto ms = static_cast<long long>(ui::platform::ms_since_process_start());
  ui::log::debug(kTarget, std::string(what) + " " + std::to_string(ms) + " ms after start");
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Blocks of 2 MiB and more are mapped on their own and go back to the system when freed.
  // Left to itself the allocator raises this bound to the largest block freed (up to
  // 32 MiB), and later large blocks stay in the heap after they are freed. Smaller blocks
  // (the per-frame buffers of a long cell) stay in the heap, where reusing them is cheap.
  (void)mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
#endif
  auto* logger = tallymor::logging::install();
  std::set_terminate(tallymor::crash::on_terminate);
  log_timing("main entered");

  std::vector<std::string> args(argv + 1, argv + argc);
  if (tallymor::args::wants_version(args)) {
    std::printf("%s\n", std::string(tallymor::args::kVersionLine).c_str());
    return 0;
  }
  auto opts = tallymor::args::parse(args, std::getenv("TALLYMOR_CONTROL_PORT"));
  bool prefs_off = tallymor::prefs_disabled();
  auto dir = tallymor::config_dir();

  if (logger) {
    if (dir && !prefs_off) {
      if (auto file = logger->attach_dir(*dir / "logs"))
        ui::log::info(kTarget, "Tallymor 0.5.0, log file " + file->string());
      else
        ui::log::warn(kTarget, "no log file: " + file.error());
    } else {
      logger->no_file();
    }
  }

  engine::Session session;
  if (opts.sample) {
    if (auto r = session.execute("file.new", nlohmann::json{{"sample", *opts.sample}}); !r)
      ui::log::warn(kTarget, "sample " + *opts.sample + ": " + r.error().text());
  }
  if (!session.has_doc()) session.new_workbook();

  ui::fonts::load_catalog_in_background();
  ui::SheetApp sheet(std::move(session), tallymor::host_services());
  sheet.desktop_theme = ui::desktop_theme::DesktopTheme::start();
  sheet.after_engine();
  if (!prefs_off) tallymor::prefs::load(sheet, dir, ui::i18n::system_language());

  // Documents named on the command line are opened by the first frame.
  auto inbox = std::make_shared<tallymor::external_events::Inbox>();
  if (!opts.paths.empty()) inbox->push(tallymor::external_events::OpenDocuments{opts.paths});
  if (auto r = tallymor::external_events::watch_signals(inbox); !r)
    ui::log::warn(kTarget, "signals will end the program at once: " + r.error());

  log_timing("session and settings ready");
  ui::platform::WindowDesc desc;
  desc.icon = tallymor::app_icon();
  desc.fonts = [lang = sheet.state.language] {
    return std::make_shared<const ui::platform::FontDefinitions>(ui::theme::font_definitions_with(lang, {}));
  };
  desc.font_sizes = {{"ui", 13}, {"ui-bold", 18}, {"mono", 12}, {"cell", 14}};
  sheet.fonts_language = sheet.state.language;
  auto window = ui::platform::Window::create(desc);
  if (!window) {
    std::fprintf(stderr, "Error: %s\n", window.error().c_str());
    return 1;
  }
  log_timing("window created");
  auto waker = (*window)->waker();
  if (opts.control_port) {
    auto server = tallymor::control_server::start(*opts.control_port, [waker] { waker.wake(); });
    if (server)
      sheet.control = std::move(server->first);
    else
      ui::log::error(kTarget, "control channel on port " + std::to_string(*opts.control_port) + ": " + server.error());
  }
  inbox->set_wake([waker] { waker.wake(); });

  tallymor::App app(std::move(sheet), inbox, !prefs_off);
  if (auto r = (*window)->run(app); !r) {
    std::fprintf(stderr, "Error: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}
