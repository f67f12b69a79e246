// Costs of the control channel on the main thread: one request's round trip through
// the channel and the handler, and a window-sized screenshot's encoding.
#include <benchmark/benchmark.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "ui/control.h"
#include "ui/platform/image.h"
#include "ui/sheet_app.h"

namespace {

using nlohmann::json;
using namespace ui::control;

// `engine.execute` of `cell.get`: send, one poll as a frame runs it, and the reply.
void BM_ControlRoundTripCellGet(benchmark::State& state) {
  engine::Session s;
  s.new_workbook();
  ui::SheetApp app(std::move(s), ui::Services{});
  (void)app.run("cell.set", json{{"cell", "B2"}, {"input", "=1+2"}});
  auto [tx, rx] = request_channel();
  app.control = std::move(rx);
  json params = {{"command", "cell.get"}, {"params", {{"cell", "B2"}}}};
  for (auto _ : state) {
    auto [req, reply] = ControlRequest::make("engine.execute", params);
    tx.send(std::move(req));
    poll(app, nullptr);
    json out;
    reply.wait_for(std::chrono::seconds(1), out);
    benchmark::DoNotOptimize(out.dump());
  }
}
BENCHMARK(BM_ControlRoundTripCellGet)->Unit(benchmark::kMicrosecond);

// A 1440 × 900 window: PNG encoding and base64, as the reply carries it.
void BM_Screenshot1440x900(benchmark::State& state) {
  ui::platform::Image img;
  img.width = 1440;
  img.height = 900;
  img.rgba.resize(std::size_t(1440) * 900 * 4);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<std::uint8_t>((i / 4) % 97 < 90 ? 255 : i % 251);
  for (auto _ : state) benchmark::DoNotOptimize(save_image(img, std::nullopt));
}
BENCHMARK(BM_Screenshot1440x900)->Unit(benchmark::kMillisecond);

}  // namespace
