// A print or PDF export drawn off the session's thread, from the document as it stood
// when the run began.
#include "engine/print_run.h"

#include <exception>
#include <new>
#include <thread>

#include <nlohmann/json.hpp>

#include "cmd/print_parts.h"
#include "paper_parts.h"
#include "engine/io.h"
#include "engine/paper.h"
#include "engine/printed_pages.h"
#include "engine/session.h"
#include "model/workbook.h"

namespace engine::paper {

namespace {
// The stop switch of the run working on this thread (StopScope).
thread_local const std::atomic<bool>* print_run_stop_switch = nullptr;

bool saves_pdf(std::string_view id, const nlohmann::json& params) {
  if (id != "file.save" && id != "file.saveAs") return false;
  if (!params.is_object()) return false;
  const auto it = params.find("path");
  return it != params.end() && it->is_string() && io::extension(it->get_ref<const std::string&>()) == "pdf";
}
}  // namespace

StopScope::StopScope(const std::atomic<bool>* stop) noexcept : previous_(print_run_stop_switch) {
  print_run_stop_switch = stop;
}

StopScope::~StopScope() { print_run_stop_switch = previous_; }

bool stop_asked() noexcept {
  return print_run_stop_switch && print_run_stop_switch->load(std::memory_order_relaxed);
}

struct PrintRun::Work {
  // A workbook of the run's own sharing the document's sheets: while it holds them, an
  // edit copies a sheet before changing it and recalculation never writes results into
  // cells this copy reads (results are lent in place only where nothing else holds them).
  std::shared_ptr<const model::workbook::Workbook> book;
  PrintOptions options;
  nlohmann::json asked;  // the parameters of what it runs
  std::string path;
  std::function<void()> ended;
  std::optional<cmd::print::Built> built;
  std::optional<std::expected<nlohmann::json, EngineError>> preview;  // a preview's result
  std::shared_ptr<const PrintedPages> printed;                          // and its pages
  std::shared_ptr<const DrawnPage> first_page;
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

bool PrintRun::runs(std::string_view id, const nlohmann::json& params) { return runs(id) || saves_pdf(id, params); }

std::expected<std::unique_ptr<PrintRun>, EngineError> PrintRun::start(const Session& session, std::string_view id,
                                                                     const nlohmann::json& params,
                                                                     std::function<void()> ended) {
  const nlohmann::json given = params.is_null() ? nlohmann::json::object() : params;
  if (!runs(id, given)) return std::unexpected(EngineError::unknown_command(std::string(id)));
  if (auto refused = session.admit(id, given)) return std::unexpected(std::move(*refused));
  // A save to a PDF exports the active sheet with its own page setup, the path its only parameter.
  const bool save = saves_pdf(id, given);
  const std::string_view command = save ? std::string_view("file.exportPdf") : id;
  const nlohmann::json asked = save ? nlohmann::json{{"path", given["path"]}} : given;
  const DocState* doc = session.doc();
  auto options = PrintOptions::from_params(asked, command, doc ? doc->workbook.get() : nullptr);
  if (!options) return std::unexpected(options.error());
  if (!doc) return std::unexpected(EngineError::no_workbook());

  std::unique_ptr<PrintRun> run(new PrintRun());
  run->id_ = std::string(id);
  run->command_ = std::string(command);
  run->params_ = std::make_shared<const nlohmann::json>(given);
  run->document_ = doc->id;
  run->title_ = doc->display_title();
  Work& w = *run->work_;
  w.book = std::make_shared<const model::workbook::Workbook>(*doc->workbook);
  w.options = *options;
  w.asked = asked;
  w.path = doc->path.value_or(std::string());
  w.ended = std::move(ended);
  PrintRun* self = run.get();
  w.thread = std::thread([self] {
    Work& work = *self->work_;
    try {
      if (self->command_ == "file.printPreview") {
        const StopScope stop(&self->progress_.stop);
        auto laid_out = layouts(*work.book, work.options);
        if (!stop_asked()) {
          work.preview = cmd::print::preview_of(*work.book, laid_out, *self->params_);
          work.printed = std::make_shared<const PrintedPages>(
              PrintedPages::of(*work.book, std::move(laid_out), self->title_, work.path));
          // The page shown first is drawn here too, not by the window.
          if (work.printed->size() > 0)
            work.first_page = std::make_shared<const DrawnPage>(work.printed->draw(*work.book, 0));
        }
      } else {
        work.built = cmd::print::build_run(*work.book, work.options, self->title_, work.path, pdf::kMaxDocumentBytes,
                                           &self->progress_);
      }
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
  auto r = w.preview ? std::move(*w.preview) : cmd::print::pdf_command_result(command_, w.asked, *w.built);
  if (!r) return std::unexpected(r.error().text());
  session.journal_run(id_, *params_);
  return std::move(*r);
}

std::shared_ptr<const PrintedPages> PrintRun::printed() const {
  return ended() && !stopping() ? work_->printed : nullptr;
}

std::shared_ptr<const model::workbook::Workbook> PrintRun::workbook() const { return work_->book; }

std::shared_ptr<const DrawnPage> PrintRun::first_page() const {
  return ended() && !stopping() ? work_->first_page : nullptr;
}

}  // namespace engine::paper
