// SUBTOTAL and AGGREGATE: they see the cells behind their references, so that hidden
// and filtered rows, nested subtotals and errors can be passed over.
#include <algorithm>
#include <cmath>

#include "calc/eval.h"
#include "functions/stat.h"
#include "model_access.h"

namespace calc::eval {

namespace {
namespace aggregate_detail {

struct Options {
  bool hidden = false;    // pass over hidden rows
  bool errors = false;    // pass over error values
  bool nested = false;    // pass over cells whose formula calls SUBTOTAL or AGGREGATE
  bool filtered = false;  // pass over filtered rows (SUBTOTAL 1 to 11)
};

Options options_of(std::int64_t o) {
  Options op;
  if (o < 0) o = 0;
  op.hidden = o == 1 || o == 3 || o == 5 || o == 7;
  op.errors = o == 2 || o == 3 || o == 6 || o == 7;
  op.nested = o >= 0 && o <= 3;
  return op;
}

bool calls_subtotal(std::string_view text) {
  std::string up(text);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return up.find("SUBTOTAL(") != std::string::npos || up.find("AGGREGATE(") != std::string::npos;
}

// A number argument: evaluated, top-left of an array, converted, truncated toward zero.
std::expected<double, CellError> whole(const Value& v0) {
  Value v = v0.is_array() ? v0.scalar() : v0;
  auto n = v.to_number();
  if (!n) return std::unexpected(n.error());
  return std::trunc(*n);
}

}  // namespace aggregate_detail
}  // namespace

Ev Evaluator::subtotal(std::string_view fname, Args args) {
  using aggregate_detail::whole;
  if (args.size() < 2) return Ev(CellError::Value);
  const bool aggregate = fname == "AGGREGATE";
  auto fn = whole(value(args[0]));
  if (!fn) return Ev(fn.error());
  double fnum = *fn < 0 ? 0 : *fn;
  aggregate_detail::Options op;
  std::size_t data = 1;
  if (aggregate) {
    double o = 0;
    if (!args[1].is<Expr::Missing>()) {
      auto ov = whole(value(args[1]));
      if (!ov) return Ev(ov.error());
      o = *ov;
    }
    if (fnum < 1 || fnum > 19) return Ev(CellError::Value);
    op = aggregate_detail::options_of(o < 0 ? 0 : o > 1e9 ? 1'000'000'000 : std::int64_t(o));
    data = 2;
  } else {
    std::int64_t o = 0;
    if (fnum > 100) {
      fnum -= 100;
      o = 5;
    }
    if (fnum < 1 || fnum > 11) return Ev(CellError::Value);
    op = aggregate_detail::options_of(o);
    op.filtered = o == 0;
  }
  const auto number = std::uint32_t(fnum);

  std::optional<Value> k;
  std::size_t end = args.size();
  if (aggregate && number >= 14 && args.size() >= 4) {
    k = value(args[3]);
    end = 3;
  }

  std::vector<Value> vals;
  const Workbook& w = workbook();
  for (std::size_t i = data; i < end; ++i) {
    Ev r = eval(args[i]);
    if (r.lambda()) return Ev(CellError::Value);
    if (const Value* v = r.value()) {
      if (v->is_array()) {
        for (const Value& x : v->as_array().data())
          if (!(op.errors && x.is_error())) vals.push_back(x);
      } else {
        vals.push_back(*v);
      }
      continue;
    }
    for (const Area& a : *r.areas()) {
      // Cells past what the sheet holds are empty, and empty values add nothing.
      RangeRef cut = a.range;
      auto ext = host_.value_extent(a.sheet);
      if (!ext) {
        cut.end = cut.start;
      } else {
        cut.end.row = std::max(cut.start.row, std::min(cut.end.row, ext->end.row));
        cut.end.col = std::max(cut.start.col, std::min(cut.end.col, ext->end.col));
      }
      const auto* sh = wb::sheet(w, a.sheet);
      for (std::uint64_t row = cut.start.row; row <= cut.end.row; ++row) {
        auto rr = std::uint32_t(row);
        if (sh && ((op.hidden && sh->is_row_hidden(rr)) || (op.filtered && sh->is_row_filtered(rr)))) continue;
        for (std::uint64_t col = cut.start.col; col <= cut.end.col; ++col) {
          CellRef at{rr, std::uint32_t(col)};
          if (op.nested && sh) {
            const auto* c = sh->cells.get(at);
            if (c && c->formula && aggregate_detail::calls_subtotal(c->formula->text())) continue;
          }
          Value v = host_.cell_value(a.sheet, at);
          if (op.errors && v.is_error()) continue;
          if (!v.is_empty()) vals.push_back(std::move(v));
        }
      }
    }
  }
  if (k) return Ev(functions::stat::aggregate_values_k(number, vals, *k));
  return Ev(functions::stat::aggregate_values(number, vals));
}

}  // namespace calc::eval
