#pragma once
// A print, PDF export or print preview made on a thread of its own while the window goes
// on: the document is taken as it stood when the run began (workbooks are shared and
// never change once shared), the pages are counted as they are drawn, the run can be
// stopped between pages, and nothing is written until it has drawn every page.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/error.h"

namespace engine {
class Session;
}
namespace model::workbook {
class Workbook;
}

namespace engine::paper {

class PrintedPages;
struct DrawnPage;

// What a run's thread tells the others, and the switch that stops it.
struct RunProgress {
  std::atomic<std::size_t> pages{0};  // drawn so far
  std::atomic<std::size_t> total{0};  // of the run; 0 while it is being laid out
  std::atomic<bool> stop{false};
};

inline constexpr std::string_view kRunStopped = "The print was stopped; nothing was written.";

class PrintRun {
 public:
  // Whether a command runs this way: `file.exportPdf`, `file.print` and `file.printPreview`.
  static bool runs(std::string_view id) noexcept;
  // The same for a command with its parameters: also a save (`file.save`, `file.saveAs`)
  // to a path whose extension is pdf, which exports the active sheet to that path.
  static bool runs(std::string_view id, const nlohmann::json& params);
  // Begins `id` with `params` on the session's active document. The command's checks
  // (availability, parameters, print options) are made now and fail as the command fails.
  // `ended`, when given, is called on the run's thread as it ends (to wake the window).
  static std::expected<std::unique_ptr<PrintRun>, EngineError> start(const Session& session, std::string_view id,
                                                                    const nlohmann::json& params,
                                                                    std::function<void()> ended = {});
  // Stops the run and waits for its thread.
  ~PrintRun();
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  const std::string& id() const noexcept { return id_; }
  const nlohmann::json& params() const noexcept { return *params_; }
  // The document printed (its id) and its title when the run began.
  std::uint64_t document() const noexcept { return document_; }
  const std::string& title() const noexcept { return title_; }
  std::size_t pages_drawn() const noexcept { return progress_.pages.load(std::memory_order_relaxed); }
  // The run's pages; 0 while they are being laid out.
  std::size_t pages() const noexcept { return progress_.total.load(std::memory_order_relaxed); }
  // Asks the thread to stop at the next page; the run then writes nothing.
  void stop() noexcept { progress_.stop.store(true, std::memory_order_relaxed); }
  bool stopping() const noexcept { return progress_.stop.load(std::memory_order_relaxed); }
  // The thread has ended: drawn, stopped or failed.
  bool ended() const noexcept { return ended_.load(std::memory_order_acquire); }
  // Blocks until the thread has ended.
  void wait();
  // Once ended, on the session's thread: the command's result, as `Session::run` gives it
  // (the file written through a temporary file and renamed, the run journalled), or its
  // error text; a stopped run fails with kRunStopped and writes nothing.
  std::expected<nlohmann::json, std::string> finish(Session& session);
  // A preview's pages, to be drawn as they print, and the document they were laid out
  // from; null before a preview has ended, when it was stopped, and for other runs.
  std::shared_ptr<const PrintedPages> printed() const;
  std::shared_ptr<const model::workbook::Workbook> workbook() const;
  // The preview's first page, drawn on the run's thread too; null as `printed` is.
  std::shared_ptr<const DrawnPage> first_page() const;

 private:
  PrintRun();
  struct Work;

  std::string id_;
  std::string command_;  // what it runs: `id_`, or `file.exportPdf` for a save to a PDF
  std::shared_ptr<const nlohmann::json> params_;
  std::uint64_t document_ = 0;
  std::string title_;
  RunProgress progress_;
  std::atomic<bool> ended_{false};
  std::unique_ptr<Work> work_;  // the snapshot, the thread and what it built
};

}  // namespace engine::paper
