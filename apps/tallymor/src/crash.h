#pragma once
// The crash report: an uncaught exception ends the program, reported once, to the log
// when the log takes errors for `tallymor`, else to standard error.
#include <string>
#include <string_view>

namespace tallymor::crash {

// "internal error: {what}", with the backtrace after a line feed when one is given.
std::string report_text(std::string_view what, std::string_view backtrace = {});
// Logs the report at error level, or writes "tallymor: {report}\n" to `fd`; never both.
void report(const std::string& text, int fd = 2);
// The terminate handler: reports the exception in flight (with a backtrace when
// TALLYMOR_BACKTRACE is set) and aborts.
[[noreturn]] void on_terminate();

}  // namespace tallymor::crash
