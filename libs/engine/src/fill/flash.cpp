// Flash fill: a small program learnt from example rows (words of the cell to the left,
// their initials, literal text, case changes) and applied to the rows still empty.
#include "core/text.h"
#include "engine/transaction.h"
#include "fill/fill.h"
#include "model/workbook.h"
#include "xlsx/import_limits.h"

namespace engine::fill {

namespace {
namespace flash_detail {

using core::value::Value;

// Learns how the output column was made from the column to its left and repeats that on the
// block's empty rows. flash_fill finds the block, splits its rows into examples and rows to do,
// and hands the examples to learn. That builds a program from the first example alone, counting
// words from the start and then from the end, and keeps the first one whose apply reproduces the
// whole example set. The sheet is opened for writing only once there are results, so a fill that
// learns nothing changes nothing.
constexpr std::size_t kMaxSteps = 64;
constexpr std::uint32_t kMaxBlockBelow = 1'000'000;
constexpr Case kCases[] = {Case::AsIs, Case::Upper, Case::Lower, Case::Capitalized};

// The apostrophe counts, so "O'Neil" is one word, while a hyphen splits. Setting bit 0x20 folds
// ASCII capitals onto small letters: 'A' is 0x41 and becomes 0x61.
bool token_char(char32_t cp) {
  if (cp < 128) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') || cp == '\'';
  return cp >= 170 && (core::text::is_alphabetic(cp) || core::text::is_numeric(cp));
}

std::string_view first_char(std::string_view s) {
  std::size_t i = 0;
  core::text::next_cp(s, i);
  return s.substr(0, i);
}

// A negative index counts from the end: with three words, -1 gives the last and -4 falls outside,
// giving null. The pointer goes into the vector and lives no longer than it.
const std::string_view* token_at(const std::vector<std::string_view>& toks, std::int32_t k) {
  const auto u = static_cast<std::int64_t>(toks.size());
  std::int64_t i = k >= 0 ? k : u + k;
  if (i < 0 || i >= u) return nullptr;
  return &toks[static_cast<std::size_t>(i)];
}

// The greedy program for one example: the longest token form at each step, else an
// initial, else one literal character. Nothing when 64 steps do not build the output.
std::optional<Program> construct(std::string_view input, std::string_view output, bool from_end) {
  // For "Ann Lee" giving "A. Lee" no word form fits at first, so the initial of word 0 is taken,
  // then "." and " " join one literal, then word 1 matches whole: three pieces in four steps.
  // Counting from the end stores the same words as -2 and -1.
  const auto toks = tokens(input);
  const auto count = static_cast<std::int32_t>(toks.size());
  Program prog;
  std::string_view rest = output;
  for (std::size_t step = 0; step < kMaxSteps && !rest.empty(); ++step) {
    std::optional<Piece> best;
    std::size_t best_len = 0;
    for (std::int32_t p = 0; p < count; ++p)
      for (Case c : kCases) {
        std::string form = apply_case(toks[static_cast<std::size_t>(p)], c);
        // Strictly longer wins, so on a tie the earlier word and the earlier case stay, and AsIs
        // is preferred to a change that yields the same text.
        if (!form.empty() && form.size() > best_len && rest.starts_with(form)) {
          best = Piece{Piece::Kind::Token, {}, from_end ? p - count : p, c};
          best_len = form.size();
        }
      }
    if (!best)
      for (std::int32_t p = 0; p < count && !best; ++p) {
        std::string_view head = first_char(toks[static_cast<std::size_t>(p)]);
        for (Case c : {Case::AsIs, Case::Upper, Case::Lower}) {
          std::string form = apply_case(head, c);
          if (!form.empty() && rest.starts_with(form)) {
            best = Piece{Piece::Kind::Initial, {}, from_end ? p - count : p, c};
            best_len = form.size();
            break;
          }
        }
      }
    if (best) {
      prog.pieces.push_back(std::move(*best));
      rest.remove_prefix(best_len);
      continue;
    }
    std::string_view ch = first_char(rest);
    if (prog.pieces.empty() || prog.pieces.back().kind != Piece::Kind::Literal)
      prog.pieces.push_back(Piece{Piece::Kind::Literal, {}, 0, Case::AsIs});
    prog.pieces.back().text += ch;
    rest.remove_prefix(ch.size());
  }
  if (!rest.empty()) return std::nullopt;
  return prog;
}

// A cell's value as flash fill reads it: errors by their literal, the rest as text.
std::string text_of(const Value& v) {
  if (v.is_error()) return std::string(core::value::error_literal(v.as_error()));
  auto t = v.to_text();
  return t ? t->str() : std::string();
}

}  // namespace flash_detail
}  // namespace

// A separator ends the word before it and start moves past it, so two in a row give no empty word:
// "Lee, Ann" gives "Lee" and "Ann". The views point into text, which must outlive them.
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    if (!flash_detail::token_char(core::text::next_cp(text, i))) {
      if (at > start) out.push_back(text.substr(start, at - start));
      start = i;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

std::string apply_case(std::string_view text, Case change) {
  switch (change) {
    case Case::AsIs: return std::string(text);
    case Case::Upper: return core::text::to_upper(text);
    case Case::Lower: return core::text::to_lower(text);
    case Case::Capitalized: {
      std::string out;
      out.reserve(text.size());
      for (std::size_t i = 0; i < text.size();) {
        // Read before next_cp moves i on; "mcDONALD" comes out as "Mcdonald".
        bool first = i == 0;
        char32_t cp = core::text::next_cp(text, i);
        if (first)
          core::text::append_upper(out, cp);
        else
          core::text::append_lower(out, cp);
      }
      return out;
    }
  }
  return std::string(text);
}

std::optional<std::string> Program::apply(std::string_view input) const {
  const auto toks = tokens(input);
  std::string out;
  for (const Piece& p : pieces) {
    if (p.kind == Piece::Kind::Literal) {
      out += p.text;
      continue;
    }
    const std::string_view* tok = flash_detail::token_at(toks, p.index);
    // One missing word fails the whole row rather than leaving a gap in the text; flash_fill then
    // leaves that cell as it is.
    if (!tok) return std::nullopt;
    out += apply_case(p.kind == Piece::Kind::Token ? *tok : flash_detail::first_char(*tok), p.change);
  }
  return out;
}

std::optional<Program> learn(std::span<const std::pair<std::string, std::string>> examples) {
  if (examples.empty()) return std::nullopt;
  // From "Ann Lee" to "Lee" the first pass learns word 1, which gives "J" for "Bob J. Ray"; the
  // second pass learns word -1 and gives "Ray".
  for (bool from_end : {false, true}) {
    auto prog = flash_detail::construct(examples.front().first, examples.front().second, from_end);
    if (!prog) continue;
    bool all = true;
    for (const auto& [in, out] : examples) {
      auto got = prog->apply(in);
      if (!got || *got != out) {
        all = false;
        break;
      }
    }
    if (all) return prog;
  }
  return std::nullopt;
}

std::expected<std::uint64_t, EngineError> flash_fill(cmd::Ctx& ctx, std::size_t sheet_index, std::uint32_t row,
                                                     std::uint32_t col) {
  using namespace flash_detail;
  const auto* sheet = ctx.workbook.sheet(sheet_index);
  if (!sheet || col == 0) return 0;
  const std::uint32_t in_col = col - 1;
  auto filled = [&](std::uint32_t r, std::uint32_t c) { return !sheet->value(CellRef{r, c}).is_empty(); };
  std::uint32_t top = row;
  while (top > 0 && filled(top - 1, in_col)) --top;
  std::uint32_t bottom = row;
  while (bottom < core::addr::kLastRow && bottom + 1 - top <= kMaxBlockBelow && filled(bottom + 1, in_col)) ++bottom;

  std::vector<std::pair<std::string, std::string>> examples;
  std::vector<std::pair<std::uint32_t, std::string>> todo;
  for (std::uint32_t r = top;; ++r) {
    std::string input = text_of(sheet->value(CellRef{r, in_col}));
    Value out = sheet->value(CellRef{r, col});
    if (!out.is_empty())
      examples.emplace_back(std::move(input), text_of(out));
    else
      todo.emplace_back(r, std::move(input));
    // Tested at the end, so the starting row is read even when the cell to its left is empty.
    if (r == bottom) break;
  }
  auto prog = learn(examples);
  if (!prog) return 0;
  std::vector<std::pair<std::uint32_t, std::string>> results;
  for (auto& [r, input] : todo)
    if (auto out = prog->apply(input)) results.emplace_back(r, std::move(*out));
  if (results.empty()) return 0;
  // The top row's style in the filled column goes to every cell written.
  const auto style = sheet->style_id(CellRef{top, col});
  auto s = ctx.sheet_mut(sheet_index);
  if (!s) return std::unexpected(s.error());
  for (auto& [r, text] : results) {
    // Pieces joined may pass what a cell holds: cut as every other entry is.
    text.resize(xlsx::import::cell_text_length(text));
    (*s)->set_cell(CellRef{r, col}, model::cell::Cell(Value(text), {}, style));
    ctx.changed.emplace_back(sheet_index, CellRef{r, col});
  }
  return results.size();
}

}  // namespace engine::fill
