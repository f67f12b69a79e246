// Key tips over the whole table: 20 events of a frame, then a tab's badge lookups.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/keytips.h"
#include "ui/ribbon/keytip_table.h"

namespace {

namespace p = ui::platform;
namespace kt = ui::keytips::keytip_table;

void BM_KeyTipsProcessAndBadges(benchmark::State& state) {
  // Sixty controls' ids, as a busy tab asks for.
  std::vector<std::string> ids;
  for (const auto& r : kt::rows())
    if (r.keys.starts_with("H") && ids.size() < 60 && r.kind != ui::lists::KeytipEntry::Kind::Group) ids.push_back(r.target);
  for (auto _ : state) {
    ui::keytips::KeyTips tips;
    p::FrameInput in;
    // F10, "H" (Home's badges) and eight letters that lead nowhere: 20 events.
    for (int k : {ui::keytips::kF10, int('H'), int('Z'), int('Z'), int('Z'), int('Z'), int('Z'), int('Z'), int('Z'),
                  int('Z')}) {
      in.push(p::KeyEvent{k, 0, true, false});
      in.push(p::KeyEvent{k, 0, false, false});
    }
    benchmark::DoNotOptimize(tips.process(in, true, true, kt::rows()));
    std::string_view typed = tips.typed_or_empty();
    for (const auto& id : ids) benchmark::DoNotOptimize(kt::control_badge(typed, id));
  }
}
BENCHMARK(BM_KeyTipsProcessAndBadges);

}  // namespace
