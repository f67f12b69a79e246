// Opening a dialog on a big workbook and building OK's parameters.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/dialogs/state.h"
#include "ui/sheet_app.h"

namespace {

using nlohmann::json;

// 1,000 sheets, the active one used down to row 1,000,000.
ui::SheetApp big_app() {
  engine::Session s;
  s.new_workbook();
  auto& wb = s.doc_mut().value()->workbook_mut();
  // Starts at 1 because the new workbook already has its first sheet; S1 to S999 bring the total
  // to 1,000. They are added directly to the model, without running a command for each.
  for (int i = 1; i < 1000; ++i) {
    model::sheet::Sheet sh;
    sh.name = "S" + std::to_string(i);
    wb.add_sheet(std::move(sh));
  }
  (void)s.run("cell.set", json{{"cell", "A1"}, {"input", "1"}});
  (void)s.run("cell.set", json{{"cell", "A1000000"}, {"input", "2"}});
  return ui::SheetApp(std::move(s), ui::Services{});
}

void BM_DialogOpen(benchmark::State& state) {
  // Static, because the library may call this function several times while settling on an
  // iteration count, and the big workbook should be built only once.
  static ui::SheetApp app = big_app();
  static const char* ids[] = {"moveSheet", "defineName", "columnWidth", "pasteSpecial", "dataValidation",
                              "sort", "solver", "comment", "insertPicture", "zoom"};
  std::size_t i = 0;
  for (auto _ : state) {
    // The ids are taken in turn, with the eleventh pass back at "moveSheet", so the reported time
    // is an average over ten different dialogs. It includes destroying each dialog at the end of
    // its pass.
    auto d = ui::dialogs::Dialog::open(app, ids[i++ % std::size(ids)], json::object());
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DialogOpen)->Unit(benchmark::kMicrosecond);

void BM_BuildParams(benchmark::State& state) {
  // The form is made once, before the loop, and needs no app or workbook, so only build_params is
  // timed.
  auto d = ui::dialogs::Dialog::form("textToColumns", "T", "data.textToColumns", {},
                                     json{{"tab", true}, {"comma", true}, {"semicolon", false}, {"other", ""},
                                          {"destination", "B2"}, {"columnsText", "a, b, c"}});
  for (auto _ : state) benchmark::DoNotOptimize(ui::dialogs::build_params(d));
}
BENCHMARK(BM_BuildParams)->Unit(benchmark::kMicrosecond);

}  // namespace

// This defines main(), so a program can link only one source file that contains it.
BENCHMARK_MAIN();
