// Commands as a user's first run of the program pays them: the benchmark starts this same
// program again, and the new process opens a file (and saves or sorts it) with every page
// new to it. The child times its own commands and writes them to a file; the benchmark
// reports the open as its time, the command after it, the whole process and its peak
// memory as counters, with the page faults and the processor time of each. Among the
// files: numbers one per block of the cell store against a packed sheet of as many.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <optional>

#include "delimited_text.h"
#include "engine/session.h"
#include "model/workbook.h"

extern char** environ;

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kOpenVar = "TALLYMOR_FRESH_OPEN";
constexpr const char* kThenVar = "TALLYMOR_FRESH_THEN";
constexpr const char* kOutVar = "TALLYMOR_FRESH_OUT";

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// The processor time of the process so far (every thread, user and system): on a busy
// machine it shows what the open costs apart from the waits for a core.
double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// The process's peak resident size so far.
double peak_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// ---------------------------------------------------------------- the child

void fresh_child(benchmark::State& state) {
  const char* open = std::getenv(kOpenVar);
  const char* then = std::getenv(kThenVar);
  const char* out = std::getenv(kOutVar);
  for (auto _ : state) {
    json report;
    engine::Session s;
    long f0 = minor_faults();
    double c0 = cpu_ms();
    auto t0 = Clock::now();
    auto r = s.run("file.open", json{{"path", open}});
    report["open_ms"] = ms_since(t0);
    report["open_faults"] = minor_faults() - f0;
    report["open_cpu_ms"] = cpu_ms() - c0;
    if (!r) report["error"] = r.error();
    if (r && then && *then) {
      json step = json::parse(then);
      f0 = minor_faults();
      c0 = cpu_ms();
      t0 = Clock::now();
      auto r2 = s.run(step["command"].get<std::string>(), step["params"]);
      report["then_ms"] = ms_since(t0);
      report["then_faults"] = minor_faults() - f0;
      report["then_cpu_ms"] = cpu_ms() - c0;
      if (!r2) report["error"] = r2.error();
    }
    report["peak_MiB"] = peak_mib();
    std::ofstream(out) << report.dump();
    // Freeing the workbook is not the user's wait.
    std::_Exit(0);
  }
}
[[maybe_unused]] const bool kChild =
    std::getenv(kOpenVar) && benchmark::RegisterBenchmark("fresh_child", fresh_child)->Iterations(1);

// ---------------------------------------------------------------- the parent

struct Fresh {
  json report;
  double process_ms = 0;
};

std::string temp_path(std::string_view what) {
  return (std::filesystem::temp_directory_path() / fmt::format("tallymor-fresh-{}-{}", ::getpid(), what)).string();
}

std::optional<Fresh> run_fresh(const std::string& path, const json& then, std::string& error) {
  const std::string out = temp_path("report.json");
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kOpenVar) + "=" + path);
  env_text.push_back(std::string(kThenVar) + "=" + (then.is_null() ? std::string() : then.dump()));
  env_text.push_back(std::string(kOutVar) + "=" + out);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe", filter = "--benchmark_filter=^fresh_child/";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::filesystem::remove(out);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "spawn failed";
    return std::nullopt;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Fresh f;
  f.process_ms = ms_since(t0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(out);
  f.report = json::parse(text.str(), nullptr, false);
  if (!f.report.is_object()) {
    error = "the child wrote no report";
    return std::nullopt;
  }
  if (f.report.contains("error")) {
    error = f.report["error"].get<std::string>();
    return std::nullopt;
  }
  return f;
}

// Runs the child on `path` each iteration; the open is the time, the rest counters.
void fresh(benchmark::State& state, const std::string& path, const json& then) {
  double then_ms = 0, process_ms = 0, open_faults = 0, then_faults = 0, open_cpu = 0, then_cpu = 0, peak = 0;
  for (auto _ : state) {
    std::string error;
    auto f = run_fresh(path, then, error);
    if (!f) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(f->report["open_ms"].get<double>() / 1000.0);
    then_ms += f->report.value("then_ms", 0.0);
    then_faults += f->report.value("then_faults", 0.0);
    open_faults += f->report["open_faults"].get<double>();
    open_cpu += f->report.value("open_cpu_ms", 0.0);
    then_cpu += f->report.value("then_cpu_ms", 0.0);
    peak = std::max(peak, f->report.value("peak_MiB", 0.0));
    process_ms += f->process_ms;
  }
  state.counters["peak_MiB"] = peak;
  const double n = std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["process_ms"] = process_ms / n;
  state.counters["open_faults"] = open_faults / n;
  state.counters["open_cpu_ms"] = open_cpu / n;
  if (!then.is_null()) {
    state.counters["then_ms"] = then_ms / n;
    state.counters["then_faults"] = then_faults / n;
    state.counters["then_cpu_ms"] = then_cpu / n;
  }
}

// Fixture files, written once per run of the program and removed when it ends.
std::vector<std::string>& fixtures() {
  static std::vector<std::string> made;
  static const bool cleanup = [] {
    return std::atexit([] {
      for (const auto& p : fixtures()) std::filesystem::remove(p);
    }) == 0;
  }();
  (void)cleanup;
  return made;
}

bool made_already(const std::string& path) {
  auto& made = fixtures();
  if (std::find(made.begin(), made.end(), path) != made.end()) return true;
  made.push_back(path);
  return false;
}

// A workbook built by `fill` on its first sheet, saved through the session.
template <class Fill>
std::string saved_book(const std::string& name, Fill&& fill) {
  std::string path = temp_path(name);
  if (made_already(path)) return path;
  engine::Session s;
  s.new_workbook();
  fill(*s.docs[0].workbook_mut().sheet_mut(0));
  if (auto r = s.run("file.save", json{{"path", path}}); !r) std::abort();
  return path;
}

std::string saved_text(const std::string& name, const std::string& text) {
  std::string path = temp_path(name);
  if (!made_already(path)) std::ofstream(path, std::ios::binary) << text;
  return path;
}

// W1: 100,000 rows x 10 numbers; opened, then saved as xlsx.
void BM_FreshOpenSaveW1(benchmark::State& state) {
  const std::string path = saved_book("w1.xlsx", [](model::sheet::Sheet& sheet) {
    for (std::uint32_t r = 0; r < 100'000; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) sheet.set_value({r, c}, core::value::Value(double(r * 10 + c) + 0.5));
  });
  fresh(state, path, json{{"command", "file.save"}, {"params", {{"path", temp_path("w1-out.xlsx")}}}});
  std::filesystem::remove(temp_path("w1-out.xlsx"));
}
BENCHMARK(BM_FreshOpenSaveW1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Numbers one per block of 64 rows and 16 columns (cell i at row 64i mod 1,048,512 +
// i / 16,383, column 16i mod 16,384, counted from 0), against a packed sheet of as many
// (rows of 10, and one column, whose file has a row element per cell as the first's):
// opened, then one cell typed beside them. Opening and the peak memory of the first
// should stay within 1.3 x of the packed column's; against rows of 10 the file itself
// holds 1.7 times the text.
void BM_FreshOpenOnePerBlock(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string path = saved_book(fmt::format("apart-{}.xlsx", n), [n](model::sheet::Sheet& sheet) {
    for (std::uint32_t i = 0; i < n; ++i)
      sheet.set_value({(64 * i) % 1'048'512 + i / 16'383, (16 * i) % 16'384}, core::value::Value(double(i) + 0.5));
  });
  fresh(state, path, json{{"command", "cell.set"}, {"params", {{"cell", "B2"}, {"input", "7"}}}});
}
BENCHMARK(BM_FreshOpenOnePerBlock)->Arg(100'000)->Arg(300'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Arguments: the cells, and the cells of a row.
void BM_FreshOpenPacked(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0)), across = static_cast<std::uint32_t>(state.range(1));
  const std::string path = saved_book(fmt::format("packed-{}-{}.xlsx", n, across), [n, across](model::sheet::Sheet& sheet) {
    for (std::uint32_t i = 0; i < n; ++i) sheet.set_value({i / across, i % across}, core::value::Value(double(i) + 0.5));
  });
  fresh(state, path, json{{"command", "cell.set"}, {"params", {{"cell", "M2"}, {"input", "7"}}}});
}
BENCHMARK(BM_FreshOpenPacked)
    ->Args({100'000, 10})
    ->Args({100'000, 1})
    ->Args({300'000, 10})
    ->Args({300'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// 1,000,000 rows x 10 texts out of 100,000 distinct ones, kept as shared strings.
void BM_FreshOpenSharedStrings(benchmark::State& state) {
  const std::string path = saved_book("strings.xlsx", [](model::sheet::Sheet& sheet) {
    std::vector<core::value::Value> texts;
    for (int i = 0; i < 100'000; ++i) texts.emplace_back("text " + std::to_string(i));
    for (std::uint32_t r = 0; r < 1'000'000; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) sheet.set_value({r, c}, texts[(r * 10 + c) % texts.size()]);
  });
  fresh(state, path, json());
}
BENCHMARK(BM_FreshOpenSharedStrings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The 105 MB delimited text of 1,000,000 rows x 10 typed fields.
void BM_FreshOpenDelimited(benchmark::State& state) {
  const std::string path = saved_text("big.csv", bench_text::delimited(1'000'000));
  fresh(state, path, json());
}
BENCHMARK(BM_FreshOpenDelimited)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000,000 records of 5 columns opened from delimited text, then sorted by two keys; the
// sort is the counter "then_ms".
void BM_FreshSortMillionByTwoKeys(benchmark::State& state) {
  std::string text = "Region,Qty,Id,Name,Price\n";
  std::mt19937 gen(7);
  for (std::uint32_t r = 1; r <= 1'000'000; ++r)
    text += fmt::format("Region {},{},{},Item {},{:.2f}\n", gen() % 10, gen() % 1000, r, gen() % 50'000,
                        double(gen() % 100'000) / 100.0);
  const std::string path = saved_text("records.csv", text);
  fresh(state, path,
        json{{"command", "data.sort"},
             {"params",
              {{"range", "A1:E1000001"},
               {"header", true},
               {"keys", json::array({json{{"column", "A"}}, json{{"column", "B"}, {"order", "desc"}}})}}}});
}
BENCHMARK(BM_FreshSortMillionByTwoKeys)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
