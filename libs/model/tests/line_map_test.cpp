/*
 * Runs a LineMap, which keeps line records as runs of equal neighbours, beside a std::map with one
 * record per line, and demands the same answers from both. The random test applies each edit to
 * the two models, compares them after the step, and at the end of a round checks the offsets from
 * line_offset, LineIndex and line_at against a plain sum. Two fixed cases follow: maps built in
 * different ways must compare equal, and a whole column of rows must stay in very few runs. Line
 * ranges include both ends.
 */
#include <cmath>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "model/features.h"

namespace line_map_test {

using namespace model::features;
using Ref = std::map<std::uint32_t, LineInfo>;  // one record per line, the plain model

LineInfo hidden() { return LineInfo{.hidden = true}; }
LineInfo sized(float s) { return LineInfo{.size = s}; }

// Runs never overlap, never touch an equal neighbour and hold exactly the reference's records.
void expect_same(const LineMap& m, const Ref& ref, std::uint32_t span) {
  // Kept in 64 bits so that adding 1 to the end of a run can't wrap to 0 at the largest 32-bit
  // line.
  std::uint64_t prev_end = 0;
  const LineInfo* prev = nullptr;
  for (const auto& [first, run] : m) {
    ASSERT_LE(first, run.last);
    if (prev) {
      ASSERT_GE(first, prev_end + 1);
      ASSERT_FALSE(first == prev_end + 1 && *prev == run.info) << "unjoined runs at " << first;
    }
    prev_end = run.last;
    prev = &run.info;
  }
  EXPECT_EQ(m.line_count(), ref.size());
  for (std::uint32_t l = 0; l < span; ++l) {
    auto it = ref.find(l);
    const LineInfo* got = m.find(l);
    ASSERT_EQ(got != nullptr, it != ref.end()) << "line " << l;
    if (got) {
      ASSERT_EQ(*got, it->second) << "line " << l;
    }
  }
}

// The walk over single-line records that the runs must reproduce.
double ref_offset(const Ref& ref, std::uint32_t line, double d) {
  double sum = double(line) * d;
  for (const auto& [l, info] : ref)
    if (l < line) sum += effective_size(&info, d) - d;
  return sum;
}

TEST(LineMap, RandomEditsMatchOneRecordPerLine) {
  constexpr std::uint32_t kSpan = 120, kLimit = 100;
  // The fixed seed repeats the same edits on each run, so the round and step in a failure message
  // are enough to find it again. An added or removed draw changes all later edits.
  std::mt19937 rng(5);
  // The last kind is a default record: assign and set store it like the others, and it counts as a
  // line with a record until something prunes it.
  const LineInfo kinds[] = {hidden(), sized(30), sized(0), LineInfo{.outline = 2}, LineInfo{}};
  for (int round = 0; round < 40; ++round) {
    LineMap m;
    Ref ref;
    for (int step = 0; step < 60; ++step) {
      const std::uint32_t a = rng() % kLimit, b = std::min<std::uint32_t>(kLimit - 1, a + rng() % 25);
      const LineInfo& k = kinds[rng() % std::size(kinds)];
      switch (rng() % 7) {
        case 0:
          m.assign(a, b, k);
          for (std::uint32_t l = a; l <= b; ++l) ref[l] = k;
          break;
        case 1:
          m.erase(a, b);
          for (std::uint32_t l = a; l <= b; ++l) ref.erase(l);
          break;
        case 2: {
          const bool fill = rng() % 2, prune = rng() % 2;
          m.update(a, b, [](LineInfo& i) { i.hidden = !i.hidden; }, fill ? LineMap::Gaps::Fill : LineMap::Gaps::Skip,
                   prune);
          for (std::uint32_t l = a; l <= b; ++l) {
            if (!ref.contains(l) && !fill) continue;
            // Indexing the reference creates a default record for a gap, which is what Fill does,
            // so a filled gap ends up hidden. A record that held only the hidden flag becomes
            // default here and goes if prune is set.
            ref[l].hidden = !ref[l].hidden;
            if (prune && ref[l] == LineInfo{}) ref.erase(l);
          }
          break;
        }
        case 3: {
          const std::uint32_t n = 1 + rng() % 10;
          m.insert_lines(a, n, kLimit);
          Ref out;
          for (const auto& [l, i] : ref)
            if (l < a) out[l] = i;
            else if (l + n < kLimit) out[l + n] = i;
          ref = out;
          break;
        }
        case 4: {
          const std::uint32_t n = 1 + rng() % 10;
          m.remove_lines(a, n);
          Ref out;
          for (const auto& [l, i] : ref)
            if (l < a) out[l] = i;
            else if (l >= a + n) out[l - n] = i;
          ref = out;
          break;
        }
        case 5: {
          // Sorted spans, some touching, some apart, over records and gaps.
          std::vector<LineMap::Span> spans;
          for (std::uint32_t l = a; l <= b;) {
            const std::uint32_t last = std::min<std::uint32_t>(b, l + rng() % 4);
            if (rng() % 3) spans.push_back({l, last, rng() % 2 == 0});
            l = last + 1 + rng() % 3;
          }
          m.update_spans(spans, [](LineInfo& i, bool on) { i.hidden = on; });
          for (const auto& s : spans)
            for (std::uint32_t l = s.first; l <= s.last; ++l) {
              // A span fills gaps and prunes in one go, so switching a line without a record off
              // leaves it without one.
              ref[l].hidden = s.on;
              if (ref[l] == LineInfo{}) ref.erase(l);
            }
          break;
        }
        default: m.set(a, k); ref[a] = k; break;
      }
      // An ASSERT inside the helper only returns from the helper; this wrapper ends the test too,
      // before later steps pile up on a mismatch.
      ASSERT_NO_FATAL_FAILURE(expect_same(m, ref, kSpan)) << "round " << round << " step " << step;
    }
    // Geometry over runs agrees with the line-by-line walk.
    for (double d : {20.0, 0.0}) {
      for (std::uint32_t l = 0; l < kSpan; ++l) ASSERT_DOUBLE_EQ(line_offset(m, l, d), ref_offset(ref, l, d));
      auto ix = LineIndex::create(m, kRowCount, d);
      for (std::uint32_t l = 0; l < kSpan; ++l) {
        ASSERT_DOUBLE_EQ(ix.offset_of(l), ref_offset(ref, l, d));
        // Lines of zero height are skipped because they share their top with the next line, so no
        // offset leads back to them.
        if (d > 0 && effective_size(m.find(l), d) > 0) {
          const double at = ref_offset(ref, l, d);
          if (at > 0) {  // offsets up to 0 are line 0, hidden or not
            ASSERT_EQ(line_at(m, kRowCount, at, d), l);
            ASSERT_EQ(ix.line_at_offset(at), l);
          }
          // A quarter unit above the bottom edge is still inside the line; the edge itself belongs
          // to the next one.
          ASSERT_EQ(ix.line_at_offset(at + effective_size(m.find(l), d) - 0.25), l);
        }
      }
    }
  }
}

TEST(LineMap, EqualRecordsCompareEqualHoweverBuilt) {
  LineMap a, b;
  a.assign(0, 9, hidden());
  // The exit test sits in the body because an unsigned l >= 0 is always true and l would wrap past
  // 0.
  for (std::uint32_t l = 9;; --l) {
    b.set(l, hidden());
    if (l == 0) break;
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.run_count(), 1u);
  b.set(4, sized(30));
  EXPECT_NE(a, b);
  b.update(4, 4, [](LineInfo& i) { i = hidden(); });
  EXPECT_EQ(a, b);
}

TEST(LineMap, WholeColumnIsOneRun) {
  LineMap rows;
  rows.update(0, kRowCount - 1, [](LineInfo& i) { i.hidden = true; });
  EXPECT_EQ(rows.run_count(), 1u);
  EXPECT_EQ(rows.line_count(), kRowCount);
  EXPECT_DOUBLE_EQ(line_offset(rows, kRowCount - 1, 20), 0);
  // Showing one row again splits the run in three, not a million.
  rows.update(500, 500, [](LineInfo& i) { i.hidden = false; }, LineMap::Gaps::Skip, true);
  // Pruning drops the shown row's record, now default, so only the runs 0 to 499 and 501 to the
  // end remain.
  EXPECT_EQ(rows.run_count(), 2u);
  EXPECT_FALSE(rows.contains(500));
  EXPECT_EQ(line_at(rows, kRowCount, 0.5, 20), 500u);
  EXPECT_EQ(line_at(rows, kRowCount, 19.9, 20), 500u);
  // Row 500 alone has height, so the sheet is 20 tall and an offset of 20 falls past it: the
  // answer is the last line, although that is hidden.
  EXPECT_EQ(line_at(rows, kRowCount, 20, 20), kRowCount - 1);
  // Inserting lines pushes the run's tail off the end rather than past it.
  rows.insert_lines(0, 10, kRowCount);
  // One row was already without a record; the ten rows pushed off the end take ten more away.
  EXPECT_EQ(rows.line_count(), kRowCount - 1 - 10);
  EXPECT_EQ(rows.runs().rbegin()->second.last, kRowCount - 1);
  rows.remove_lines(0, kRowCount);
  EXPECT_TRUE(rows.empty());
}

}  // namespace line_map_test
