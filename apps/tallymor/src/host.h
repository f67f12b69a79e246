#pragma once
// The host services the desktop shell gives the interface: file pickers (through
// zenity when it is installed), the plain-text clipboard, opening files and addresses
// with the desktop, and print files.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ui/sheet_app.h"

namespace tallymor {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The open picker's filters, the picture picker's filter and the save formats, in order.
const std::vector<FileFilter>& open_filters();
const FileFilter& picture_filter();
const std::vector<FileFilter>& save_formats();

// The save picker's proposal for a suggested name: "<stem>.<ext>" and the save formats
// with the proposed one first.
struct SaveProposal {
  std::string file_name;
  std::vector<FileFilter> filters;
};
SaveProposal propose_save(std::string_view suggested);

// The one way the program hands a path or an address to the system; never waits.
void open_with_system(const std::string& target);
// Hands a print file to the system's opener; `failed` hears, at once or from another
// thread when the opener has ended, why the file could not be opened.
void open_print_file(const std::string& path, ui::PrintFailed failed);
// Why the opener that ended with the wait `status` did not open the file; nothing when it did.
std::optional<std::string> opener_failure(int status);

// Writes a print file "Tallymor print <pid>-<n>.pdf" in `folder`, created new with
// mode 0600, trying up to 64 numbers of `counter`.
std::expected<std::filesystem::path, std::error_code> write_print_pdf_in(const std::filesystem::path& folder,
                                                                          std::uint64_t pid,
                                                                          std::atomic<std::uint32_t>& counter,
                                                                          std::span<const std::uint8_t> bytes);
// The same in the system's temporary folder with this process's id and counter.
std::expected<std::filesystem::path, std::error_code> write_print_pdf(std::span<const std::uint8_t> bytes);

// Runs a picker program (zenity's file dialog) and waits for it: the path it prints, nothing
// when the person cancelled, or why it could not be shown.
ui::Picked run_picker(const std::string& program, const std::vector<std::string>& args);
// Ends the pickers running now; each answers as it does when ended.
void close_pickers();
// A finished picker's answer from its wait status, standard output and standard error.
ui::Picked picker_answer(int status, std::string out, std::string_view errors);

// The arguments of a zenity file dialog.
std::vector<std::string> picker_args(bool save, const std::vector<FileFilter>& filters, const std::string& file_name);

// The services record as the desktop shell fills it.
ui::Services host_services();

}  // namespace tallymor
