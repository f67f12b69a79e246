// Reads of areas' used parts, kept per pass, with exact-lookup and criteria indexes.
#include "range_cache.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "calc/recalc.h"
#include "core/parse.h"
#include "core/text.h"

namespace calc::eval {

namespace {
namespace cache_detail {

using functions::criteria::Criterion;

// An index is built on the second question about the same line or column: a read
// asked once is scanned, which costs less than hashing it.
constexpr std::uint32_t kUsesBeforeIndex = 2;

// The 15-significant-digit rounding under which numbers compare equal.
double round15(double x) {
  if (x == 0 || !std::isfinite(x)) return x == 0 ? 0.0 : x;
  // Whole numbers of up to 15 digits are their own rounding (keys, ids, counts).
  if (std::fabs(x) < 1e15 && std::trunc(x) == x) return x;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  double y = x;
  std::from_chars(buf, r.ptr, y);
  return y == 0 ? 0.0 : y;
}

// The bits of the number as equality sees it: rounded, one NaN.
std::uint64_t number_bits(double x) {
  double y = std::isnan(x) ? std::numeric_limits<double>::quiet_NaN() : round15(x);
  std::uint64_t b;
  std::memcpy(&b, &y, 8);
  return b;
}

void put_number(std::string& out, double x) {
  std::uint64_t y = number_bits(x);
  char b[8];
  std::memcpy(b, &y, 8);
  out.push_back('n');
  out.append(b, 8);
}

// Criteria text equality: the whole text lower-cased (bytewise for ASCII).
void put_criteria_text(std::string& out, std::string_view t) {
  out.push_back('t');
  if (core::text::is_ascii(t)) {
    for (char c : t) out.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
  } else {
    out += core::text::to_lower(t);
  }
}

// Each thread's front on the cache it shares with others: the reads it found last and
// the results of its own conditional calls, so that the hot path takes no lock. While
// shared, the cache keeps every read it was given, so the front and the calls hold them
// by handles without a count (a counted copy would be an atomic write per call, and a
// contended one on a count shared by the threads). Belongs to one cache at a time;
// release_thread_front empties it when the threads are done.
struct ThreadFront {
  std::uint64_t owner = 0;
  std::array<std::pair<Area, const AreaRead*>, 8> recent;
  std::size_t next = 0;
  RangeCache::Results results;
};
thread_local ThreadFront g_front;
std::atomic<std::uint64_t> g_cache_ids{0};

ThreadFront& front_of(std::uint64_t id) {
  if (g_front.owner != id) {
    g_front.owner = id;
    g_front.recent = {};
    g_front.next = 0;
    g_front.results.clear();
  }
  return g_front;
}

}  // namespace cache_detail
}  // namespace

bool lookup_key(const Value& v, std::string& out) {
  using core::value::Kind;
  out.clear();
  switch (v.kind()) {
    case Kind::Empty:
    case Kind::Array:
      return false;
    case Kind::Number:
      cache_detail::put_number(out, v.as_number());
      return true;
    case Kind::Text: {
      out.push_back('t');
      std::string_view t = v.as_text();
      if (core::text::is_ascii(t)) {
        for (char c : t) {
          char32_t ch = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
          out.append(reinterpret_cast<const char*>(&ch), sizeof ch);
        }
      } else {
        std::u32string l = functions::criteria::lower_chars(t);
        out.append(reinterpret_cast<const char*>(l.data()), l.size() * sizeof(char32_t));
      }
      return true;
    }
    case Kind::Bool:
      out.push_back('b');
      out.push_back(v.as_bool() ? '1' : '0');
      return true;
    case Kind::Error:
      out.push_back('e');
      out.push_back(char(v.as_error()));
      return true;
  }
  return false;
}

// ---------------------------------------------------------------- line index

// First and last position of each number key, by open addressing: one probe of a flat
// array per lookup where a node map costs two dependent cache misses.
class NumberPositions {
 public:
  struct Entry {
    std::uint64_t key = 0;
    std::uint32_t first = kFree, last = kFree;
  };

  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap < n + n / 3 + 1) cap *= 2;
    slots_.assign(cap, Entry{});
    mask_ = cap - 1;
  }
  void add(std::uint64_t key, std::uint32_t pos) {
    Entry& e = slots_[slot(key)];
    if (e.first == kFree) e = Entry{key, pos, pos};
    else e.last = pos;
  }
  const Entry* find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    const Entry& e = slots_[slot(key)];
    return e.first == kFree ? nullptr : &e;
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
  // The key's entry, or the free one where it would go.
  std::size_t slot(std::uint64_t key) const {
    // Numbers differ mostly in their high bits: mix them all down.
    std::uint64_t h = key ^ (key >> 31);
    h *= 0x9E3779B97F4A7C15ULL;
    std::size_t i = std::size_t(h ^ (h >> 29)) & mask_;
    while (slots_[i].first != kFree && slots_[i].key != key) i = (i + 1) & mask_;
    return i;
  }
  std::vector<Entry> slots_;
  std::size_t mask_ = 0;
};

// First and last stored position of every key of one row or column. Numbers, the usual
// keys, are hashed by their bits; other values by their lookup_key.
//
// A line that still holds values to read (see AreaRead) is indexed as far as it has been
// read in order (`reading`): a search is answered from that part, or reads on, cell by
// cell, until its needle turns up. So each cell is read and indexed once however many
// lookups ask, and none past the farthest first match any of them needed. Such lines
// belong to a host that computes on one thread: no locks.
class LineIndex final : public functions::lookup::ExactIndex {
 public:
  LineIndex(functions::lookup::Line line, std::uint64_t key, const AreaRead* reading = nullptr)
      : line_(line), key_(key), reading_(reading) {}
  std::uint64_t key() const noexcept { return key_; }

  std::optional<std::optional<std::size_t>> find(const Value& needle, bool last) const override {
    if (reading_) return find_reading(needle, last);
    if (!built_.load(std::memory_order_acquire)) {
      if (uses_.fetch_add(1, std::memory_order_relaxed) + 1 < cache_detail::kUsesBeforeIndex) return std::nullopt;
      // While another thread builds it this call searches the line itself: threads that
      // waited for the build stood idle, all of them at once at the start of a pass.
      std::unique_lock lock(mu_, std::try_to_lock);
      if (!lock.owns_lock()) return std::nullopt;
      if (!built_.load(std::memory_order_relaxed)) {
        build();
        built_.store(true, std::memory_order_release);
      }
    }
    if (needle.is_number()) {
      const auto* e = numbers_.find(cache_detail::number_bits(needle.as_number()));
      if (!e) return std::optional<std::size_t>();
      return std::optional<std::size_t>(last ? e->last : e->first);
    }
    thread_local std::string key;
    if (!lookup_key(needle, key)) return std::nullopt;
    auto it = others_.find(key);
    if (it == others_.end()) return std::optional<std::size_t>();
    return std::optional<std::size_t>(last ? it->second.second : it->second.first);
  }

 private:
  void build() const {
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < line_.count; ++i) numbers += line_[i].is_number();
    numbers_.reserve(numbers);
    std::string key;
    for (std::size_t i = 0; i < line_.count; ++i) add(i, key);
  }

  // Indexes value i; gives the bits of a number (then `key` is not set) or sets `key`
  // (false when the value has no key).
  struct Added {
    bool number = false, keyed = false;
    std::uint64_t bits = 0;
  };
  Added add(std::size_t i, std::string& key) const {
    const Value& v = line_[i];
    if (v.is_number()) {
      const std::uint64_t bits = cache_detail::number_bits(v.as_number());
      numbers_.add(bits, std::uint32_t(i));
      return {true, false, bits};
    }
    if (!lookup_key(v, key)) return {};
    auto [it, fresh] = others_.try_emplace(key, i, i);
    if (!fresh) it->second.second = i;
    return {false, true, 0};
  }

  std::optional<std::size_t> indexed(bool number, std::uint64_t bits, const std::string& key, bool last) const {
    if (number) {
      const auto* e = numbers_.find(bits);
      if (!e) return std::nullopt;
      return last ? e->last : e->first;
    }
    auto it = others_.find(key);
    if (it == others_.end()) return std::nullopt;
    return last ? it->second.second : it->second.first;
  }

  std::optional<std::optional<std::size_t>> find_reading(const Value& needle, bool last) const {
    // The first search scans, as for a read line.
    if (uses_.fetch_add(1, std::memory_order_relaxed) + 1 < cache_detail::kUsesBeforeIndex) return std::nullopt;
    if (upto_ == 0) numbers_.reserve(line_.count);
    // Reading a cell may compute a formula that searches too: nothing shared per thread.
    std::string needle_key, key;
    const bool number = needle.is_number();
    const std::uint64_t bits = number ? cache_detail::number_bits(needle.as_number()) : 0;
    if (!number && !lookup_key(needle, needle_key)) return std::nullopt;
    const std::optional<std::size_t> hit = indexed(number, bits, needle_key, last);
    if (upto_ == line_.count || (hit && !last)) return hit;
    // The last match needs the whole line: only a line read whole is asked for it.
    while (upto_ < line_.count) {
      const Value* at = line_.base + upto_ * line_.stride;
      reading_->read(at);
      // A stand-in read while a computation was cut short: this search scans.
      if (reading_->still_unread(at)) return std::nullopt;
      const Added a = add(upto_, key);
      const std::size_t i = upto_++;
      if (!last && (number ? a.number && a.bits == bits : a.keyed && key == needle_key)) return std::optional<std::size_t>(i);
    }
    return indexed(number, bits, needle_key, last);
  }

  functions::lookup::Line line_;
  std::uint64_t key_;
  const AreaRead* reading_;
  mutable std::size_t upto_ = 0;  // values indexed, while reading_
  mutable std::mutex mu_;
  mutable std::atomic<bool> built_{false};
  mutable std::atomic<std::uint32_t> uses_{0};
  mutable NumberPositions numbers_;
  mutable std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> others_;
};

// Every criteria key of an area's stored cells: the positions holding it, and per cell
// the key it holds (a text that reads as a number holds a number key as well).
class CriteriaIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  explicit CriteriaIndex(const AreaRead& r) {
    const std::size_t n = r.stored_rows * r.stored_cols;
    own_.assign(n, kNone);
    std::string key;
    // A column repeats a few texts: each is read as a number once.
    constexpr std::size_t kMaxMemo = 4096;
    std::unordered_map<std::string_view, std::optional<double>> as_number;
    for (std::size_t i = 0; i < r.stored_rows; ++i) {
      for (std::size_t j = 0; j < r.stored_cols; ++j) {
        const std::size_t at = i * r.stored_cols + j;
        const Value& v = r.values[at];
        const std::uint64_t pos = std::uint64_t(i) * r.cols + j;
        using core::value::Kind;
        key.clear();
        switch (v.kind()) {
          case Kind::Number: cache_detail::put_number(key, v.as_number()); break;
          case Kind::Text: cache_detail::put_criteria_text(key, v.as_text()); break;
          case Kind::Bool: key.assign({'b', v.as_bool() ? '1' : '0'}); break;
          case Kind::Error: key.assign({'e', char(v.as_error())}); break;
          case Kind::Empty:
          case Kind::Array: continue;
        }
        own_[at] = add(key, pos);
        if (v.is_text()) {
          // A text that reads as a number also meets an equal number criterion.
          std::optional<double> num;
          if (auto it = as_number.find(v.as_text()); it != as_number.end()) {
            num = it->second;
          } else {
            num = core::parse::parse_number_text(v.as_text());
            // Columns of distinct texts (names, ids) gain nothing from the memo.
            if (as_number.size() < kMaxMemo) as_number.emplace(v.as_text(), num);
          }
          if (num) {
            key.clear();
            cache_detail::put_number(key, *num);
            if (numeric_.empty()) numeric_.assign(n, kNone);
            numeric_[at] = add(key, pos);
          }
        }
      }
    }
  }

  std::uint32_t id(const std::string& key) const {
    auto it = ids_.find(key);
    return it == ids_.end() ? kNone : it->second;
  }
  const std::vector<std::uint64_t>& positions(std::uint32_t id) const { return id == kNone ? none_ : positions_[id]; }
  // Whether the stored cell at `at` holds the key.
  bool holds(std::size_t at, std::uint32_t id) const {
    return id != kNone && (own_[at] == id || (!numeric_.empty() && numeric_[at] == id));
  }

 private:
  std::uint32_t add(const std::string& key, std::uint64_t pos) {
    auto [it, fresh] = ids_.try_emplace(key, std::uint32_t(positions_.size()));
    if (fresh) positions_.emplace_back();
    positions_[it->second].push_back(pos);
    return it->second;
  }

  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::vector<std::uint64_t>> positions_;
  std::vector<std::uint32_t> own_;
  std::vector<std::uint32_t> numeric_;
  std::vector<std::uint64_t> none_;
};

// ---------------------------------------------------------------- AreaRead

AreaRead::AreaRead() = default;
AreaRead::~AreaRead() { delete criteria_.load(std::memory_order_relaxed); }

functions::lookup::Grid AreaRead::grid() const {
  functions::lookup::Grid g;
  g.data = values.data();
  g.rows = rows;
  g.cols = cols;
  g.stored_rows = stored_rows;
  g.stored_cols = stored_cols;
  g.indexer = indexed ? this : nullptr;
  g.unread = left_ ? this : nullptr;
  return g;
}

void AreaRead::defer(Host& host, std::span<const std::uint32_t> later) {
  if (later.empty()) return;
  host_ = &host;
  epochs_ = host.range_cache();
  unread_.assign(values.size(), 0);
  row_left_.assign(stored_rows, 0);
  col_left_.assign(stored_cols, 0);
  for (std::uint32_t p : later) {
    unread_[p] = 1;
    ++row_left_[p / stored_cols];
    ++col_left_[p % stored_cols];
  }
  left_ = later.size();
}

void AreaRead::read(const Value* at) const {
  if (!left_) return;
  const auto i = std::size_t(at - values.data());
  if (!unread_[i]) return;
  const std::size_t r = i / stored_cols, c = i % stored_cols;
  const std::uint64_t before = epochs_ ? epochs_->epoch() : 0;
  Value v = host_->cell_value(area.sheet, CellRef{area.range.start.row + std::uint32_t(r), area.range.start.col + std::uint32_t(c)});
  // The read's own storage: the cell's place is filled exactly once it is read for good.
  const_cast<Value&>(*at) = std::move(v);
  if (epochs_ && epochs_->epoch() != before) {
    stale_ = true;
    return;
  }
  // A read nested in the computation may have read it already.
  if (!unread_[i]) return;
  unread_[i] = 0;
  --row_left_[r];
  --col_left_[c];
  --left_;
}

bool AreaRead::still_unread(const Value* at) const { return left_ && unread_[std::size_t(at - values.data())]; }

bool AreaRead::line_unread(bool is_row, std::size_t i) const {
  if (!left_) return false;
  return is_row ? i < stored_rows && row_left_[i] > 0 : i < stored_cols && col_left_[i] > 0;
}

void AreaRead::read_all() const {
  for (std::size_t i = 0; left_ && i < unread_.size(); ++i)
    if (unread_[i]) read(&values[i]);
}

const functions::lookup::ExactIndex* AreaRead::line_index(bool is_row, std::size_t i) const {
  if (!indexed) return nullptr;
  if (is_row ? i >= stored_rows : i >= stored_cols) return nullptr;

  std::uint64_t k = (std::uint64_t(i) << 1) | (is_row ? 1 : 0);
  // Calls in a row mostly ask about the same line.
  if (const LineIndex* last = last_index_.load(std::memory_order_acquire); last && last->key() == k) return last;
  std::lock_guard lock(build_mu_);
  auto& slot = lines_[k];
  if (!slot) {
    functions::lookup::Line line =
        is_row ? functions::lookup::Line{values.data() + i * stored_cols, stored_cols, 1}
               : functions::lookup::Line{values.data() + i, stored_rows, stored_cols};
    // A line with values still to read is indexed as far as they are read.
    slot = std::make_unique<LineIndex>(line, k, line_unread(is_row, i) ? this : nullptr);
  }
  last_index_.store(slot.get(), std::memory_order_release);
  return slot.get();
}

std::optional<AreaRead::CriteriaHit> AreaRead::criteria_index(const functions::criteria::Criterion& c) const {
  using functions::criteria::Op;
  using Operand = functions::criteria::Criterion::Operand;
  if (!indexed || left_ || c.op() != Op::Eq) return std::nullopt;
  std::string key;
  switch (c.operand()) {
    case Operand::Number:
      cache_detail::put_number(key, c.number());
      break;
    case Operand::Text:
      if (!c.literal()) return std::nullopt;
      key.push_back('t');
      key += c.lowered();
      break;
    case Operand::Bool:
      key.assign({'b', c.logical() ? '1' : '0'});
      break;
    case Operand::Error:
      key.assign({'e', char(c.error())});
      break;
    case Operand::None:
    case Operand::Blank:
      return std::nullopt;
  }
  const CriteriaIndex* index = criteria_.load(std::memory_order_acquire);
  if (!index) {
    if (criteria_uses_.fetch_add(1, std::memory_order_relaxed) + 1 < cache_detail::kUsesBeforeIndex) return std::nullopt;
    // As for a line's index: while another thread builds it, this call scans.
    std::unique_lock lock(build_mu_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    index = criteria_.load(std::memory_order_relaxed);
    if (!index) {
      auto* made = new CriteriaIndex(*this);
      criteria_.store(made, std::memory_order_release);
      index = made;
    }
  }
  std::uint32_t id = index->id(key);
  return CriteriaHit{&index->positions(id), id};
}

bool AreaRead::holds(std::size_t r, std::size_t c, const CriteriaHit& hit) const {
  if (r >= stored_rows || c >= stored_cols) return false;
  return criteria_.load(std::memory_order_acquire)->holds(r * stored_cols + c, hit.id);
}

// ---------------------------------------------------------------- RangeCache

std::size_t RangeCache::KeyHash::operator()(const Area& a) const noexcept {
  std::uint64_t h = std::uint64_t(a.sheet) * 0x517CC1B727220A95ULL;
  for (std::uint64_t w : {std::uint64_t(a.range.start.row) << 32 | a.range.start.col,
                          std::uint64_t(a.range.end.row) << 32 | a.range.end.col}) {
    h = ((h << 5 | h >> 59) ^ w) * 0x517CC1B727220A95ULL;
  }
  return std::size_t(h);
}

RangeCache::RangeCache(bool shared) : shared_(shared), id_(cache_detail::g_cache_ids.fetch_add(1) + 1) {}

void RangeCache::set_shared(bool shared) {
  if (shared_ && !shared) {
    // Nodes move whole: what a caller holds of them stays where it is.
    for (std::size_t i = 1; i < kResultParts; ++i) result_parts_[0].results.merge(result_parts_[i].results);
  }
  shared_ = shared;
}

void release_thread_front() {
  cache_detail::g_front.owner = 0;
  cache_detail::g_front.recent = {};
  cache_detail::g_front.results.clear();
}

namespace {
namespace cache_detail {
// A handle on a read the shared cache keeps, without a count.
AreaReadPtr uncounted(const AreaRead* read) { return AreaReadPtr(AreaReadPtr(), read); }
}  // namespace cache_detail
}  // namespace

AreaReadPtr RangeCache::find(const Area& a) const {
  if (shared_) {
    auto& front = cache_detail::front_of(id_);
    for (const auto& [area, read] : front.recent)
      if (read && area == a) return cache_detail::uncounted(read);
    std::lock_guard lock(mu_);
    auto it = reads_.find(a);
    if (it == reads_.end()) return nullptr;
    front.recent[front.next++ % front.recent.size()] = {a, it->second.get()};
    return cache_detail::uncounted(it->second.get());
  }
  for (const AreaReadPtr& r : recent_)
    if (r && r->area == a) return r;
  auto it = reads_.find(a);
  if (it == reads_.end()) return nullptr;
  recent_[next_recent_++ % recent_.size()] = it->second;
  return it->second;
}

AreaReadPtr RangeCache::keep(std::shared_ptr<AreaRead> read, std::uint64_t epoch) {
  std::unique_lock lock(mu_, std::defer_lock);
  if (shared_) lock.lock();
  if (epoch != this->epoch()) return read;
  read->indexed = true;
  read->cache = this;
  auto [it, fresh] = reads_.try_emplace(read->area, read);
  if (shared_) {
    auto& front = cache_detail::front_of(id_);
    front.recent[front.next++ % front.recent.size()] = {it->first, it->second.get()};
    return cache_detail::uncounted(it->second.get());
  }
  return it->second;
}

void RangeCache::drop_sheet(std::size_t sheet) {
  ++epoch_;
  // Results name reads by address, and a dropped read's address may come back: none
  // are kept past a drop, and a call still holding a dropped read keeps none for it.
  for (ResultPart& part : result_parts_) part.results.clear();
  recent_ = {};
  std::erase_if(reads_, [&](const auto& kv) {
    if (kv.first.sheet != sheet) return false;
    kv.second->cache = nullptr;
    return true;
  });
}

RangeCache::ResultPart& RangeCache::result_part(std::string_view key) const noexcept {
  if (!shared_) return result_parts_[0];
  std::uint64_t h = key.size();
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    std::uint64_t w;
    std::memcpy(&w, key.data() + at, 8);
    h = recalc::FxHasher::add(h, w);
  }
  for (; at < key.size(); ++at) h = recalc::FxHasher::add(h, std::uint8_t(key[at]));
  return result_parts_[(h >> 40) % kResultParts];
}

const Value* RangeCache::result(std::string_view key) const {
  if (!shared_) {
    const ResultPart& part = result_part(key);
    auto it = part.results.find(key);
    return it == part.results.end() ? nullptr : &it->second;
  }
  // A thread's own front first; what another thread found is copied into it, so that a
  // combination is computed once for all threads and a part's lock is taken once per
  // thread and combination.
  auto& front = cache_detail::front_of(id_).results;
  if (auto it = front.find(key); it != front.end()) return &it->second;
  ResultPart& part = result_part(key);
  std::lock_guard lock(part.mu);
  auto it = part.results.find(key);
  if (it == part.results.end()) return nullptr;
  // Nothing is erased while shared and a node stays put: the shared entry may be read
  // after the lock when the front is full.
  if (front.size() >= kMaxResults) return &it->second;
  return &front.try_emplace(it->first, it->second).first->second;
}

void RangeCache::keep_result(std::string_view key, const Value& v) {
  // Calls that never repeat would only grow the table.
  constexpr std::size_t kPerPart = kMaxResults / kResultParts;
  ResultPart& part = result_part(key);
  if (!shared_) {
    if (part.results.size() < kMaxResults) part.results.try_emplace(std::string(key), v);
    return;
  }
  auto& front = cache_detail::front_of(id_).results;
  if (front.size() < kMaxResults) front.try_emplace(std::string(key), v);
  std::lock_guard lock(part.mu);
  if (part.results.size() < kPerPart) part.results.try_emplace(std::string(key), v);
}

// ---------------------------------------------------------------- reading

AreaReadPtr read_area(Evaluator& ev, const Area& a) {
  Host& host = ev.host();
  RangeCache* cache = host.range_cache();
  // While shared, one thread reads an area and the others wait for it: each reading it
  // too would copy every value (and bump every text's count) once per thread, at once.
  std::unique_lock<std::mutex> first;
  if (cache) {
    if (auto hit = cache->find(a)) return hit;
    first = cache->first_read(a);
    if (first.owns_lock())
      if (auto hit = cache->find(a)) return hit;
  }
  std::uint64_t rows = a.range.rows(), cols = a.range.cols();
  auto r = std::make_shared<AreaRead>();
  r->area = a;
  r->rows = rows;
  r->cols = cols;
  std::uint64_t epoch = cache ? cache->epoch() : 0;
  // Cells past the bottom-right corner of what the sheet holds read as empty.
  if (auto ext = host.value_extent(a.sheet)) {
    std::uint32_t last_row = std::min(a.range.end.row, ext->end.row);
    std::uint32_t last_col = std::min(a.range.end.col, ext->end.col);
    if (last_row >= a.range.start.row && last_col >= a.range.start.col) {
      RangeRef cut{a.range.start, CellRef{last_row, last_col}};
      // Only the stored part is read; the shape may be as large as the sheet.
      if (std::uint64_t(cut.rows()) * cut.cols() > kMaxAreaCells) return nullptr;
      r->stored_rows = cut.rows();
      r->stored_cols = cut.cols();
      std::vector<std::uint32_t> later;
      r->values = host.range_values_later(a.sheet, cut, later);
      if (r->values.size() != r->stored_rows * r->stored_cols) return nullptr;
      r->defer(host, later);
    }
  }
  if (!cache) return r;
  return cache->keep(std::move(r), epoch);
}

}  // namespace calc::eval
