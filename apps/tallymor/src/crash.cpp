/*
 * Turns the exception that ended the program into one text and passes it on before aborting.
 * on_terminate gathers the message and an optional stack trace, report_text joins them, and report
 * picks the destination.
 */
#include "crash.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>

#include "fd_write.h"
#include "ui/log.h"

namespace tallymor::crash {

std::string report_text(std::string_view what, std::string_view backtrace) {
  std::string s = "internal error: " + std::string(what);
  if (!backtrace.empty()) {
    s += '\n';
    s += backtrace;
  }
  return s;
}

void report(const std::string& text, int fd) {
  if (ui::log::max_level() != ui::log::Level::Off && ui::log::enabled(ui::log::Level::Error, "tallymor"))
    ui::log::error("tallymor", text);
  else
    (void)write_all(fd, "tallymor: " + text + "\n");
}

void on_terminate() {
  std::string what = "terminate called";
  // Null when terminate was called with no exception being handled; the plain text above then
  // stands. Rethrowing is how the exception's type is found out.
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      what = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      what = "uncaught exception of unknown type";
    }
  }
  std::string trace;
  if (std::getenv("TALLYMOR_BACKTRACE")) {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    if (char** names = ::backtrace_symbols(frames, n)) {
      for (int i = 0; i < n; ++i) trace += std::string(names[i]) + "\n";
      // backtrace_symbols allocates the array and its strings as one block, so a single free
      // releases them.
      std::free(names);
    }
  }
  report(report_text(what, trace));
  std::abort();
}

}  // namespace tallymor::crash
