// XLOOKUP and INDEX as reference forms, and the road of lookup and criteria functions
// over references: their ranges are read only up to the sheet's used part, from the
// pass cache with its exact-lookup and criteria indexes.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <limits>

#include "calc/eval.h"
#include "core/parse.h"
#include "core/text.h"
#include "functions/criteria.h"
#include "functions/lift.h"
#include "functions/lookup.h"
#include "functions/registry.h"
#include "functions/util.h"
#include "range_cache.h"

namespace calc::eval {

namespace {
namespace lookup_form_detail {

using functions::criteria::Criterion;

// An empty slot counts as left out just as a missing tail does, so `XLOOKUP(x, a, b, , 1)` omits
// argument 3 while argument 4 is present.
bool omitted(Args args, std::size_t i) { return i >= args.size() || args[i].is<Expr::Missing>(); }

// A position value made a number: empty 0, text read as typed input, logicals 1 and 0.
std::expected<double, CellError> position_number(const Value& v0) {
  // An array stands for its first element; an empty array stays as it is and reaches the Array
  // case below, giving 0.
  const Value& v = v0.is_array() ? v0.as_array().data().empty() ? v0 : v0.as_array().data()[0] : v0;
  using core::value::Kind;
  switch (v.kind()) {
    case Kind::Empty: return 0.0;
    // Truncation goes toward zero, so 2.9 gives 2, and -0.5 gives -0.0, which `index_one` does not
    // treat as negative.
    case Kind::Number: return std::trunc(v.as_number());
    case Kind::Bool: return v.as_bool() ? 1.0 : 0.0;
    case Kind::Error: return std::unexpected(v.as_error());
    case Kind::Text: {
      auto n = core::parse::parse_numeric(core::text::trim(v.as_text()), false);
      if (!n) return std::unexpected(CellError::Value);
      return std::trunc(n->value);
    }
    case Kind::Array: return 0.0;
  }
  return std::unexpected(CellError::Value);
}

// Element (i, j) of a position array stretched along the result, #N/A beyond it.
Value stretched(const Array& a, std::uint64_t i, std::uint64_t j) {
  // A single row or column repeats along the result, but a longer side does not: a 2x3 array in a
  // 4x3 result gives #N/A in rows 2 and 3.
  std::uint64_t r = a.rows() == 1 ? 0 : i, c = a.cols() == 1 ? 0 : j;
  if (r >= a.rows() || c >= a.cols()) return Value(CellError::NA);
  return a.at(r, c);
}

// ---- the road: the function called with grids in place of its range arguments

struct RoadCall {
  Road road;
  std::span<const AreaReadPtr> reads;
};
// `road_impl` has the plain signature of a table function, so the road and its reads reach it
// through this pointer, which `run_road` sets around the call. It points at a stack object and is
// valid only during that call.
thread_local const RoadCall* g_road = nullptr;

// One range with its condition. `crit` stays null until the kept result has been looked up and
// missed, so it must be filled before `conditional` runs; `arg` alone is enough to build the key.
struct CritArg {
  const AreaRead* range = nullptr;
  const Criterion* crit = nullptr;
  const Value* arg = nullptr;  // the criteria argument, parsed into `crit`
};

// Parsed text criteria by their text: a criteria column repeats a few texts over many
// rows, and parsing one (operator, number and date forms, wildcards) costs more than
// the indexed count it feeds. Parsing depends on the text alone. The table is emptied
// only between outermost calls (a call reading its values may compute formulas that
// make calls of their own), so the criteria of every call in progress stay in place.
class CriteriaMemo {
 public:
  // Scope guard around the use of criteria from the memo. It must outlive each pointer taken from
  // `get`, because the next outermost guard may clear the tables.
  class Call {
   public:
    explicit Call(CriteriaMemo& m) : m_(m) {
      // A nested guard leaves both tables alone, since the outer call still holds pointers into
      // them.
      if (m_.depth_++ > 0) return;
      if (m_.texts_.size() > kMaxTexts) m_.texts_.clear();
      m_.others_.clear();
    }
    ~Call() { --m_.depth_; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    CriteriaMemo& m_;
  };
  // The reference stays good while further criteria are added: unordered_map nodes do not move on
  // a rehash, and a deque keeps its elements in place when it grows at the end.
  const Criterion& get(const Value& arg) {
    Value v = arg.scalar();
    if (!v.is_text()) return others_.emplace_back(Criterion::parse(v));
    auto it = texts_.find(v.as_text());
    if (it == texts_.end()) it = texts_.emplace(std::string(v.as_text()), Criterion::parse(v)).first;
    return it->second;
  }

 private:
  // Checked only when an outermost call starts, so the table can grow past this number while a
  // call is running.
  static constexpr std::size_t kMaxTexts = 4096;
  struct Hash {
    using is_transparent = void;
    // Together with `is_transparent` and `std::equal_to<>` this lets `find` take a string_view, so
    // a repeated text is looked up without building a std::string.
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, Criterion, Hash, std::equal_to<>> texts_;
  std::deque<Criterion> others_;
  std::size_t depth_ = 0;
};
thread_local CriteriaMemo g_criteria;

enum class Stat : std::uint8_t { Sum, Average, Max, Min, Count };

// The conditional aggregates: the cells of `target` (or, for Count, the positions)
// where every criterion holds, in row-major order; cells past a range's stored part
// are empty. Agrees with the table's SUMIFS / COUNTIFS / SUMIF ... over full arrays.
Value conditional(Stat stat, const AreaRead* target, std::span<const CritArg> crits) {
  // Needs at least one criterion, and the criteria ranges must share one shape, because positions
  // are numbered by the first range's columns; `ifs_call` checks both.
  const std::size_t rows = crits[0].range->rows, cols = crits[0].range->cols;
  // The corner of the smallest rectangle that covers the stored part of each range and of the
  // target, clipped to the criteria shape. Two 1000x1 ranges with 10 and 25 stored rows give er =
  // 25, so the full scan visits 25 rows.
  std::size_t er = 0, ec = 0;
  auto widen = [&](const AreaRead* a) {
    er = std::max(er, std::min(a->stored_rows, rows));
    ec = std::max(ec, std::min(a->stored_cols, cols));
  };
  for (const CritArg& c : crits) widen(c.range);
  if (target) widen(target);

  // -0.0 is the neutral start for floating-point addition: -0.0 + -0.0 stays -0.0, whereas
  // starting at 0.0 would lose the sign.
  double sum = -0.0, best = 0;
  std::uint64_t count = 0;
  std::optional<CellError> err;
  // Takes one matching position into the running result; false ends the scan, so the first error
  // met in the target decides the result. Text, logicals and empty cells in the target are passed
  // over and do not raise `count`, which is therefore the divisor of Average. Count has no target
  // and must return before the target is touched.
  auto take = [&](std::size_t r, std::size_t c) -> bool {
    if (stat == Stat::Count) {
      ++count;
      return true;
    }
    // A SUMIF sum range may be smaller than its criteria range; positions outside it add nothing,
    // but the scan goes on.
    if (r >= target->rows || c >= target->cols) return true;
    const Value& v = target->use(r, c);
    if (v.is_number()) {
      double x = v.as_number();
      // The first number seeds `best`. Comparing with the initial 0 instead would make the maximum
      // of -5 and -2 come out as 0.
      if (count == 0) best = x;
      else if (stat == Stat::Max) best = std::max(best, x);
      else if (stat == Stat::Min) best = std::min(best, x);
      sum += x;
      ++count;
    } else if (v.is_error()) {
      err = v.as_error();
      return false;
    }
    return true;
  };

  // The criterion with the fewest indexed matches gives the candidates; the others are
  // tested on them, through their indexes where they have one. A criterion that an index
  // answers never matches an empty cell.
  CallList<std::optional<AreaRead::CriteriaHit>> hit_list(crits.size());
  std::optional<AreaRead::CriteriaHit>* hits = hit_list.data();
  std::size_t chosen = crits.size();
  for (std::size_t i = 0; i < crits.size(); ++i) {
    // An empty optional means no index answers this criterion, so it has to be tested cell by
    // cell.
    hits[i] = crits[i].range->criteria_index(*crits[i].crit);
    // The strict comparison keeps the earlier criterion on a tie: match counts 40, 3 and 3 choose
    // the second one.
    if (hits[i] && (chosen == crits.size() || hits[i]->positions->size() < hits[chosen]->positions->size()))
      chosen = i;
  }
  if (chosen < crits.size()) {
    for (std::uint64_t p : *hits[chosen]->positions) {
      // Positions count row by row over the full range width, not the stored width: with cols = 4,
      // position 9 is row 2, column 1.
      std::size_t r = std::size_t(p / cols), c = std::size_t(p % cols);
      bool all = true;
      for (std::size_t i = 0; i < crits.size() && all; ++i) {
        if (i == chosen) continue;
        all = hits[i] ? crits[i].range->holds(r, c, *hits[i]) : crits[i].crit->matches(crits[i].range->at(r, c));
      }
      if (all && !take(r, c)) break;
    }
  } else {
    // No criterion has an index, so each cell of the covering rectangle is tested. For an
    // aggregate with a target, nothing beyond it can matter, as empty target cells hold no number.
    bool stop = false;
    for (std::size_t r = 0; r < er && !stop; ++r) {
      for (std::size_t c = 0; c < ec; ++c) {
        bool all = true;
        for (std::size_t i = 0; i < crits.size() && all; ++i) all = crits[i].crit->matches(crits[i].range->at(r, c));
        if (all && !take(r, c)) {
          stop = true;
          break;
        }
      }
    }
    // Past every stored part all cells are empty; only a count sees them.
    if (!stop && stat == Stat::Count) {
      const Value blank;
      bool all = std::all_of(crits.begin(), crits.end(), [&](const CritArg& c) { return c.crit->matches(blank); });
      // The rest is counted without a visit: a 1000x1 range with 10 stored rows adds 1000 - 10 =
      // 990 when each criterion accepts an empty cell. The casts make the products 64-bit.
      if (all) count += std::uint64_t(rows) * cols - std::uint64_t(er) * ec;
    }
  }
  if (err) return Value(*err);
  switch (stat) {
    case Stat::Sum: return functions::util::finish(sum);
    case Stat::Average:
      if (count == 0) return Value(CellError::Div0);
      return functions::util::finish(sum / double(count));
    case Stat::Max:
    // With no number among the matches the result is 0, not an error as for Average.
    case Stat::Min: return functions::util::finish(count ? best : 0.0);
    case Stat::Count: return functions::util::finish(double(count));
  }
  return Value(CellError::Value);
}

// The result of a conditional call kept in the pass cache, by what decides it: the
// statistic, the reads (by address, while the cache keeps them) and the criteria values,
// which criteria parse from alone. Rows asking the same share one result. A call that
// read cells of its values as it went keeps its result only when nothing cut a
// computation short meanwhile (each read value is then the cell's for the whole pass).
class KeptResult {
 public:
  // Builds the key from the statistic, the target address and, for each criterion, its value and
  // range address. `cache_` is set only once the key is complete, so each early return leaves the
  // object switched off: `find` then gives null and `keep` just hands the value back.
  KeptResult(Stat stat, const AreaRead* target, std::span<const CritArg> crits)
      : target_(target), crits_(crits), key_(take_key()) {
    RangeCache* cache = crits[0].range->cache;
    // The reads must belong to one cache, since the result is stored there under their addresses.
    if (!cache || (target && target->cache != cache)) return;
    key_.clear();
    key_.push_back(char(stat));
    put_pointer(target);
    for (const CritArg& c : crits) {
      if (c.range->cache != cache || !put_value(*c.arg)) return;
      put_pointer(c.range);
    }
    cache_ = cache;
    // Noted before the computation: when the target still has unread cells, reading them may run
    // formulas, and `keep` then compares the epoch with the one taken here.
    lazy_ = target && target->unread();
    epoch_ = cache->epoch();
  }
  // Matches `take_key`, which the initializer runs before any early return. Keys are given back in
  // reverse order, so these objects must be nested scopes.
  ~KeptResult() { --g_keys_used; }
  KeptResult(const KeptResult&) = delete;
  KeptResult& operator=(const KeptResult&) = delete;

  const Value* find() const { return cache_ ? cache_->result(key_) : nullptr; }
  // Returns the value whether or not it was stored. Staleness is checked again here because the
  // computation in between may have changed the state of the reads whose addresses form the key.
  Value keep(Value v) {
    if (!cache_ || (lazy_ && cache_->epoch() != epoch_)) return v;
    if (target_ && (target_->stale() || target_->cache != cache_)) return v;
    for (const CritArg& c : crits_)
      if (c.range->stale() || c.range->cache != cache_) return v;
    cache_->keep_result(key_, v);
    return v;
  }

 private:
  void put_pointer(const void* p) { key_.append(reinterpret_cast<const char*>(&p), sizeof p); }
  bool put_value(const Value& v) {
    using core::value::Kind;
    // The kind comes first so that values of different kinds with the same bytes, such as the
    // number and the text of some content, get different keys.
    key_.push_back(char(v.kind()));
    switch (v.kind()) {
      case Kind::Empty: return true;
      case Kind::Number: {
        // Compared by bytes, so 0.0 and -0.0 have separate keys; that costs at most a second
        // computation.
        double x = v.as_number();
        key_.append(reinterpret_cast<const char*>(&x), sizeof x);
        return true;
      }
      case Kind::Text: {
        std::string_view t = v.as_text();
        // The length goes before the text so that the end of one text cannot be read as the start
        // of the next field.
        auto len = std::uint32_t(t.size());
        key_.append(reinterpret_cast<const char*>(&len), sizeof len);
        key_.append(t);
        return true;
      }
      case Kind::Bool: key_.push_back(v.as_bool() ? '1' : '0'); return true;
      case Kind::Error: key_.push_back(char(v.as_error())); return true;
      // An array criterion is not keyed; returning false turns keeping off for this call.
      case Kind::Array: return false;
    }
    return false;
  }

  // Keys kept per thread and nesting level: a value read as the call goes may compute
  // a formula that makes conditional calls of its own.
  static std::string& take_key() {
    // A deque, because `key_` references of outer calls must survive this growth. The strings are
    // reused by later calls at the same level and keep their capacity.
    if (g_keys_used == g_keys.size()) g_keys.emplace_back();
    return g_keys[g_keys_used++];
  }
  static inline thread_local std::deque<std::string> g_keys;
  static inline thread_local std::size_t g_keys_used = 0;

  const AreaRead* target_;
  std::span<const CritArg> crits_;
  std::string& key_;
  RangeCache* cache_ = nullptr;
  bool lazy_ = false;
  std::uint64_t epoch_ = 0;
};

// SUMIFS-shaped calls: a target, then pairs of range and criteria from `first`.
Value ifs_call(Stat stat, functions::Args a, std::span<const AreaReadPtr> reads, std::size_t first) {
  const std::size_t n = a.size();
  // At least one whole pair is required: SUMIFS with 5 arguments has two pairs, while 4 arguments
  // leave (4 - 1) % 2 = 1 and give #VALUE!.
  if (n <= first || (n - first) % 2 != 0) return Value(CellError::Value);
  // Argument 0 sets the shape the criteria ranges must have: the target, or for COUNTIFS the first
  // criteria range itself.
  const AreaRead* shape = reads[0].get();
  CallList<CritArg> list((n - first) / 2);
  std::span<CritArg> crits = list.span();
  for (std::size_t i = first, k = 0; i < n; i += 2, ++k) {
    const AreaRead* r = reads[i].get();
    if (r->rows != shape->rows || r->cols != shape->cols) return Value(CellError::Value);
    crits[k] = CritArg{r, nullptr, &a[i + 1].value};
  }
  const AreaRead* target = stat == Stat::Count ? nullptr : shape;
  KeptResult kept(stat, target, crits);
  // Looked up before any criterion is parsed, so a repeated call costs only the key.
  if (const Value* v = kept.find()) return *v;
  // Has to stay in scope until `conditional` returns, since the `crit` pointers lead into the
  // memo.
  CriteriaMemo::Call parsing(g_criteria);
  for (CritArg& c : crits) c.crit = &g_criteria.get(*c.arg);
  return kept.keep(conditional(stat, target, crits));
}

// SUMIF-shaped calls: range, criteria, then the sum range (the range itself when left out).
Value if_call(Stat stat, functions::Args a, std::span<const AreaReadPtr> reads) {
  if (a.size() < 2) return Value(CellError::Value);
  CritArg c{reads[0].get(), nullptr, &a[1].value};
  // An omitted sum range is never read (see `road_reads`), so its entry is absent or null and the
  // criteria range is summed. Unlike SUMIFS, the shapes are not compared; `conditional` skips
  // positions outside the target.
  const AreaRead* target = stat == Stat::Count ? nullptr : reads.size() > 2 && reads[2] ? reads[2].get() : reads[0].get();
  KeptResult kept(stat, target, std::span(&c, 1));
  if (const Value* v = kept.find()) return *v;
  CriteriaMemo::Call parsing(g_criteria);
  c.crit = &g_criteria.get(a[1].value);
  return kept.keep(conditional(stat, target, std::span(&c, 1)));
}

// Stands in for the table's implementation inside the lifted call. The lookups take their ranges
// from the reads as grids, by argument position, and the other arguments from `a`.
Value road_impl(functions::Args a, functions::Ctx&) {
  const RoadCall& rc = *g_road;
  auto grid = [&](std::size_t i) { return rc.reads[i]->grid(); };
  switch (rc.road) {
    case Road::VLookup: return functions::lookup::vh_lookup_in(a, grid(1), true);
    case Road::HLookup: return functions::lookup::vh_lookup_in(a, grid(1), false);
    case Road::Lookup: {
      // Without a third argument there is no result range, which the null pointer tells
      // `lookup_in`.
      if (rc.reads.size() < 3) return functions::lookup::lookup_in(a, grid(1), nullptr);
      const functions::lookup::Grid result = grid(2);
      return functions::lookup::lookup_in(a, grid(1), &result);
    }
    case Road::Match: return functions::lookup::match_in(a, grid(1));
    case Road::XMatch: return functions::lookup::xmatch_in(a, grid(1));
    case Road::XLookup: return functions::lookup::xlookup_in(a, grid(1), grid(2));
    case Road::SumIfs: return ifs_call(Stat::Sum, a, rc.reads, 1);
    case Road::AverageIfs: return ifs_call(Stat::Average, a, rc.reads, 1);
    case Road::MaxIfs: return ifs_call(Stat::Max, a, rc.reads, 1);
    case Road::MinIfs: return ifs_call(Stat::Min, a, rc.reads, 1);
    case Road::CountIfs: return ifs_call(Stat::Count, a, rc.reads, 0);
    case Road::SumIf: return if_call(Stat::Sum, a, rc.reads);
    case Road::AverageIf: return if_call(Stat::Average, a, rc.reads);
    case Road::CountIf: return if_call(Stat::Count, a, rc.reads);
    case Road::None: break;
  }
  return Value(CellError::Value);
}

}  // namespace lookup_form_detail
}  // namespace

// ---------------------------------------------------------------- the road

Road road_of(std::string_view name) {
  // The comparison is exact, so callers need the upper-case table spelling; `call_reads_part`
  // passes `f->name` for that reason.
  static const std::pair<std::string_view, Road> kRoads[] = {
      {"VLOOKUP", Road::VLookup}, {"HLOOKUP", Road::HLookup}, {"LOOKUP", Road::Lookup}, {"MATCH", Road::Match},
      {"XMATCH", Road::XMatch}, {"XLOOKUP", Road::XLookup}, {"SUMIFS", Road::SumIfs},
      {"AVERAGEIFS", Road::AverageIfs}, {"MAXIFS", Road::MaxIfs}, {"MINIFS", Road::MinIfs},
      {"COUNTIFS", Road::CountIfs}, {"SUMIF", Road::SumIf}, {"AVERAGEIF", Road::AverageIf},
      {"COUNTIF", Road::CountIf},
  };
  for (const auto& [n, r] : kRoads)
    if (n == name) return r;
  return Road::None;
}

// Tells whether argument `i` is a range to be handed over as an area read. It must agree with the
// positions `road_impl`, `ifs_call` and `if_call` take from `reads`.
bool road_reads(Road r, std::size_t i, Args args) {
  switch (r) {
    case Road::None: return false;
    case Road::VLookup:
    case Road::HLookup:
    case Road::Match:
    case Road::XMatch: return i == 1;
    case Road::Lookup:
    case Road::XLookup: return i == 1 || i == 2;
    case Road::SumIfs:
    case Road::AverageIfs:
    case Road::MaxIfs:
    // Argument 0 is the target and the odd ones are criteria ranges; even positions from 2 on hold
    // the criteria values.
    case Road::MinIfs: return i == 0 || i % 2 == 1;
    case Road::CountIfs: return i % 2 == 0;
    case Road::SumIf:
    case Road::AverageIf: return i == 0 || (i == 2 && !lookup_form_detail::omitted(args, 2));
    case Road::CountIf: return i == 0;
  }
  return false;
}

// Picks out, among the arguments `road_reads` accepts, the ranges that criteria are tested on,
// leaving out the target.
bool road_criteria(Road r, std::size_t i) {
  switch (r) {
    case Road::SumIfs:
    case Road::AverageIfs:
    case Road::MaxIfs:
    case Road::MinIfs: return i % 2 == 1;
    case Road::CountIfs: return i % 2 == 0;
    case Road::SumIf:
    case Road::AverageIf:
    case Road::CountIf: return i == 0;
    default: return false;
  }
}

// True when a road function has a range argument, other than a criteria range, that is not a
// literal or missing. For SUMIFS only argument 0 decides; COUNTIF and COUNTIFS have nothing but
// criteria ranges and give false.
bool call_reads_part(std::string_view name, Args args) {
  const functions::FnSpec* f = functions::lookup_function(name);
  const Road r = f ? road_of(f->name) : Road::None;
  if (r == Road::None) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!road_reads(r, i, args) || road_criteria(r, i)) continue;
    switch (args[i].kind()) {
      case Expr::Kind::Number:
      case Expr::Kind::Text:
      case Expr::Kind::Bool:
      case Expr::Kind::Error:
      case Expr::Kind::Array:
      case Expr::Kind::Missing: break;
      default: return true;
    }
  }
  return false;
}

// Calls the function through the usual lifting with only its implementation replaced, so the rest
// of its table row still applies. `reads` runs parallel to `av` and must stay alive for the call.
Value run_road(Road r, const functions::FnSpec& f, std::span<const functions::Arg> av,
               std::span<const AreaReadPtr> reads, functions::Ctx& ctx) {
  functions::FnSpec row = f;
  row.implementation = lookup_form_detail::road_impl;
  lookup_form_detail::RoadCall call{r, reads};
  // A road call may start inside another one when a cell read on the way computes a formula, so
  // the outer pointer is put back afterwards.
  const auto* saved = lookup_form_detail::g_road;
  lookup_form_detail::g_road = &call;
  Value v = functions::lift::call_lifted(row, av, ctx);
  lookup_form_detail::g_road = saved;
  return v;
}

// ---------------------------------------------------------------- XLOOKUP

Ev Evaluator::xlookup(Args args) {
  using lookup_form_detail::omitted;
  if (args.size() < 3 || args.size() > 6) return builtin("XLOOKUP", args);
  Ev look = eval(args[1]);
  Ev ret = eval(args[2]);
  const auto* la = look.areas();
  const auto* ra = ret.areas();
  if (!la || !ra || la->size() != 1 || ra->size() != 1) return builtin("XLOOKUP", args);
  const functions::FnSpec* xmatch = functions::lookup_function("XMATCH");
  if (!xmatch) return builtin("XLOOKUP", args);
  Value needle = value(args[0]);
  const Area L = (*la)[0], R = (*ra)[0];
  // The lookup range needs more than one cell along its line. A1:A5 with C1:E5 is vertical, and a
  // match at position 3 yields C3:E3.
  bool vertical = L.range.cols() == 1 && L.range.rows() > 1;
  bool horizontal = !vertical && L.range.rows() == 1 && L.range.cols() > 1;
  if (needle.is_array() || (!vertical && !horizontal) || (vertical && R.range.rows() != L.range.rows()) ||
      (horizontal && R.range.cols() != L.range.cols()))
    return builtin("XLOOKUP", args);

  std::vector<functions::Arg> av;
  av.push_back(functions::Arg::val(needle));
  // Holds the place of the lookup range; it is filled with the area's values only when no area
  // read is available.
  av.push_back(functions::Arg::ref(Value()));
  if (!omitted(args, 5)) {
    // XLOOKUP arguments 4 and 5 become XMATCH arguments 2 and 3. When only the last is given, 0
    // fills the one before it to keep the positions right.
    av.push_back(functions::Arg::val(omitted(args, 4) ? Value(0.0) : value(args[4])));
    av.push_back(functions::Arg::val(value(args[5])));
  } else if (!omitted(args, 4)) {
    av.push_back(functions::Arg::val(value(args[4])));
  }
  if (av.size() < xmatch->min_args || av.size() > xmatch->max_args) return Ev(CellError::Value);
  FnCtx ctx(*this);
  Value pos;
  if (AreaReadPtr rd = read_area(*this, L)) {
    // Only entry 1, the lookup range, has a read; the span is cut to the number of arguments
    // actually passed.
    AreaReadPtr reads[] = {nullptr, rd, nullptr, nullptr};
    pos = run_road(Road::XMatch, *xmatch, av, std::span(reads, av.size()), ctx);
  } else {
    av[1] = functions::Arg::ref(area_value(L));
    pos = functions::lift::call_lifted(*xmatch, av, ctx);
  }

  if (pos.is_number()) {
    double p = pos.as_number();
    // Written as a negation so that NaN is refused too.
    if (!(p >= 1)) return Ev(CellError::Value);
    // The upper clamp keeps the conversion to uint32 defined for huge values; position 3 becomes
    // offset 2.
    auto k = std::uint32_t(std::min(std::trunc(p), 4294967295.0)) - 1;
    Area out = R;
    if (vertical) {
      if (k >= R.range.rows()) return Ev(CellError::Value);
      out.range.start.row = out.range.end.row = R.range.start.row + k;
    } else {
      if (k >= R.range.cols()) return Ev(CellError::Value);
      out.range.start.col = out.range.end.col = R.range.start.col + k;
    }
    return Ev(out);
  }
  if (!pos.is_error()) return Ev(CellError::Value);
  // The fallback argument covers only #N/A; other errors pass through unchanged.
  if (pos.as_error() != CellError::NA || args.size() == 3) return Ev(pos);
  if (omitted(args, 3)) return Ev(CellError::NA);
  // Evaluated only after a miss, and with `eval`, so a fallback that is a reference remains one.
  return eval(args[3]);
}

// ---------------------------------------------------------------- INDEX

Ev Evaluator::index(Args args) {
  using lookup_form_detail::omitted;
  using lookup_form_detail::position_number;
  if (args.empty() || args.size() > 4) return Ev(CellError::Value);
  Ev first = eval(args[0]);
  std::optional<Value> rv, cv;
  if (!omitted(args, 1)) rv = value(args[1]);
  if (!omitted(args, 2)) cv = value(args[2]);
  double area = 1;
  if (!omitted(args, 3)) {
    Value v = value(args[3]);
    if (v.is_array()) v = v.scalar();
    auto n = v.to_number();
    if (!n) return Ev(n.error());
    area = std::trunc(*n);
  }
  // Counts written slots, not filled ones: `INDEX(A1:E1, 3)` has two arguments, `INDEX(A1:E1, 3,
  // )` has three and keeps 3 as a row.
  const bool two = args.size() == 2;
  bool arrays = (rv && rv->is_array()) || (cv && cv->is_array());
  if (!arrays) {
    // An omitted position is 0, which selects the whole extent in that direction.
    auto r = rv ? position_number(*rv) : std::expected<double, CellError>(0.0);
    if (!r) return Ev(r.error());
    auto c = cv ? position_number(*cv) : std::expected<double, CellError>(0.0);
    if (!c) return Ev(c.error());
    return index_one(first, *r, *c, area, two);
  }

  // Array positions: one element per position, broadcast over the larger shape.
  Array ra = rv ? (rv->is_array() ? rv->as_array() : Array::scalar(*rv)) : Array::scalar(Value(0.0));
  Array ca = cv ? (cv->is_array() ? cv->as_array() : Array::scalar(*cv)) : Array::scalar(Value(0.0));
  std::uint64_t rows = std::max(ra.rows(), ca.rows()), cols = std::max(ra.cols(), ca.cols());
  // Checked before the reserve, so an oversized result is refused without allocating it.
  if (rows * cols > kMaxAreaCells) return Ev(CellError::Num);
  std::vector<Value> out;
  out.reserve(rows * cols);
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (std::uint64_t j = 0; j < cols; ++j) {
      auto r = position_number(lookup_form_detail::stretched(ra, i, j));
      if (!r) {
        // A bad position spoils only its own element. Each pass of the loop pushes exactly one
        // value, as `Array::create` needs rows * cols of them.
        out.push_back(Value(r.error()));
        continue;
      }
      auto c = position_number(lookup_form_detail::stretched(ca, i, j));
      if (!c) {
        out.push_back(Value(c.error()));
        continue;
      }
      Value v = deref(index_one(first, *r, *c, area, two));
      // An element has room for one value: a one-cell array is unwrapped, while a larger one, as
      // from position 0 over several cells, becomes #CALC!.
      if (v.is_array()) v = v.as_array().size() == 1 ? v.as_array().data()[0] : Value(CellError::Calc);
      out.push_back(std::move(v));
    }
  }
  return Ev(Value(*Array::create(rows, cols, std::move(out))));
}

// Resolves one pair of truncated, 1-based positions, where 0 means the whole row or column
// direction. A reference gives a smaller reference, a value gives a value; `area` matters only for
// references.
Ev Evaluator::index_one(const Ev& first, double row, double col, double area, bool two_args) {
  if (row < 0 || col < 0) return Ev(CellError::Value);
  if (first.lambda()) return Ev(CellError::Value);
  if (const auto* areas = first.areas()) {
    double k = area < 1 ? 1 : area;
    if (k > double(areas->size())) return Ev(CellError::Ref);
    Area a = (*areas)[std::size_t(k) - 1];
    // In a one-row range a lone position counts along the columns: `INDEX(A1:E1, 3)` is C1. Row 0
    // then keeps the only row there is.
    if (two_args && a.range.rows() == 1) {
      col = row;
      row = 0;
    }
    if (row > double(a.range.rows()) || col > double(a.range.cols())) return Ev(CellError::Ref);
    // The right side is computed from the old start before either end is changed. For B2:D5 with
    // row 2 and column 0 both ends become row 3, giving B3:D3.
    if (row > 0) a.range.start.row = a.range.end.row = a.range.start.row + std::uint32_t(row) - 1;
    if (col > 0) a.range.start.col = a.range.end.col = a.range.start.col + std::uint32_t(col) - 1;
    return Ev(a);
  }
  const Value& v = *first.value();
  if (v.is_error()) return Ev(v);
  if (!v.is_array()) {
    // A single value acts as a 1x1 array, so positions 0 and 1 both return it.
    if (row > 1 || col > 1) return Ev(CellError::Ref);
    return Ev(v);
  }
  const Array& arr = v.as_array();
  if (two_args && arr.rows() == 1) {
    col = row;
    // Set to 1, not 0 as for references: row 0 would take the whole-column branch below and return
    // a one-element array in place of the element.
    row = 1;
  }
  if (row > double(arr.rows()) || col > double(arr.cols())) return Ev(CellError::Ref);
  auto r = std::uint64_t(row), c = std::uint64_t(col);
  if (r == 0 && c == 0) return Ev(v);
  if (r == 0) {
    std::vector<Value> vals;
    vals.reserve(arr.rows());
    for (std::uint64_t i = 0; i < arr.rows(); ++i) vals.push_back(arr.at(i, c - 1));
    return Ev(Value(Array::column(std::move(vals))));
  }
  if (c == 0) {
    std::vector<Value> vals;
    vals.reserve(arr.cols());
    for (std::uint64_t j = 0; j < arr.cols(); ++j) vals.push_back(arr.at(r - 1, j));
    return Ev(Value(Array::row(std::move(vals))));
  }
  return Ev(arr.at(r - 1, c - 1));
}

}  // namespace calc::eval
