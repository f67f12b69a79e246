// A print or PDF export drawn off the session's thread, from the document as it stood
// when the run began.
#include "engine/print_run.h"

#include <exception>
#include <new>
#include <thread>

#include <nlohmann/json.hpp>

#include "cmd/print_parts.h"
#include "engine/paper.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::paper {

struct PrintRun::Work {
  // A workbook of the run's own sharing the document's sheets: while it holds them, an
  // edit copies a sheet before changing it and recalculation never writes results into
  // cells this copy reads (results are lent in place only where nothing else holds them).
  std::shared_ptr<const model::workbook::Workbook> book;
  PrintOptions options;
  std::string path;
  std::function<void()> ended;
  std::optional<cmd::print::Built> built;
  std::optional<std::expected<nlohmann::json, EngineError>> preview;  // a preview's result
  std::optional<std::string> failure;  // what the thread threw
  std::thread thread;
};

PrintRun::PrintRun() : work_(std::make_unique<Work>()) {}

PrintRun::~PrintRun() {
  stop();
  if (work_->thread.joinable()) work_->thread.join();
}

bool PrintRun::runs(std::string_view id) noexcept {
  return id == "file.exportPdf" || id == "file.print" || id == "file.printPreview";
}

std::expected<std::unique_ptr<PrintRun>, EngineError> PrintRun::start(const Session& session, std::string_view id,
                                                                     const nlohmann::json& params,
                                                                     std::function<void()> ended) {
  const nlohmann::json given = params.is_null() ? nlohmann::json::object() : params;
  if (!runs(id)) return std::unexpected(EngineError::unknown_command(std::string(id)));
  if (auto refused = session.admit(id, given)) return std::unexpected(std::move(*refused));
  const DocState* doc = session.doc();
  auto options = PrintOptions::from_params(given, id, doc ? doc->workbook.get() : nullptr);
  if (!options) return std::unexpected(options.error());
  if (!doc) return std::unexpected(EngineError::no_workbook());

  std::unique_ptr<PrintRun> run(new PrintRun());
  run->id_ = std::string(id);
  run->params_ = std::make_shared<const nlohmann::json>(given);
  run->document_ = doc->id;
  run->title_ = doc->display_title();
  Work& w = *run->work_;
  w.book = std::make_shared<const model::workbook::Workbook>(*doc->workbook);
  w.options = *options;
  w.path = doc->path.value_or(std::string());
  w.ended = std::move(ended);
  PrintRun* self = run.get();
  w.thread = std::thread([self] {
    Work& work = *self->work_;
    try {
      if (self->id_ == "file.printPreview")
        work.preview = cmd::print::preview_result(*work.book, work.options, *self->params_);
      else
        work.built = cmd::print::build_run(*work.book, work.options, self->title_, work.path, pdf::kMaxDocumentBytes,
                                           &self->progress_);
    } catch (const std::bad_alloc&) {
      work.failure = "out of memory";
    } catch (const std::exception& e) {
      work.failure = *e.what() ? e.what() : "panic";
    } catch (...) {
      work.failure = "panic";
    }
    self->ended_.store(true, std::memory_order_release);
    if (work.ended) work.ended();
  });
  return run;
}

void PrintRun::wait() {
  if (work_->thread.joinable()) work_->thread.join();
}

std::expected<nlohmann::json, std::string> PrintRun::finish(Session& session) {
  wait();
  Work& w = *work_;
  if (stopping() || (w.built && w.built->pdf.stopped)) return std::unexpected(std::string(kRunStopped));
  if (w.failure || (!w.built && !w.preview))
    return std::unexpected(EngineError::internal(id_, w.failure.value_or("panic")).text());
  auto r = w.preview ? std::move(*w.preview) : cmd::print::pdf_command_result(id_, *params_, *w.built);
  if (!r) return std::unexpected(r.error().text());
  session.journal_run(id_, *params_);
  return std::move(*r);
}

}  // namespace engine::paper
