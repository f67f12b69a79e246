/*
 * Holds the workbook operations that reach across sheets and defined names: copying a shared sheet
 * before an edit, lookup by name, checks on sheet names, new object ids, and respelling calls to
 * names that hold a LAMBDA. Sheets are shared pointers, so edits go through sheet_mut. Defined
 * names are found through an index that is rebuilt when its stamp differs from that of the name
 * list; the respelling takes its names from the same index.
 */
#include "model/workbook.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/text.h"
#include "formula/ast.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "json_traits.h"

namespace model::workbook {

Workbook Workbook::create() {
  Workbook w;
  w.sheets.push_back(std::make_shared<sheet::Sheet>(sheet::Sheet::create("Sheet1")));
  return w;
}

// Gives null for an index past the end. A slot with other owners first gets its own copy, so they
// keep the sheet as it was. Don't write through the pointer once the slot is shared again: the
// change would show in both owners.
sheet::Sheet* Workbook::sheet_mut(std::size_t index) {
  if (index >= sheets.size()) return nullptr;
  auto& slot = sheets[index];
  if (slot.use_count() != 1) slot = std::make_shared<sheet::Sheet>(*slot);  // bands stay shared
  // Every sheet is made non-const and this workbook now holds the only reference.
  return const_cast<sheet::Sheet*>(slot.get());
}

void Workbook::pin_results() const noexcept {
  for (const auto& s : sheets) s->cells.pin_results();
}

sheet::Sheet& Workbook::add_sheet(sheet::Sheet s) {
  auto p = std::make_shared<sheet::Sheet>(std::move(s));
  sheet::Sheet& ref = *p;
  sheets.push_back(std::move(p));
  return ref;
}

std::optional<std::size_t> Workbook::sheet_index(std::string_view name) const {
  // A reference almost always spells the name as the sheet does: one compare of bytes.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string& n = sheets[i]->name;
    if (n.size() == name.size() && (n == name || core::text::iequals_ascii(n, name))) return i;
  }
  return std::nullopt;
}

std::string Workbook::next_sheet_name() const {
  for (std::size_t n = 1;; ++n) {
    std::string candidate = "Sheet" + std::to_string(n);
    // The lookup ignores ASCII case, so a sheet called SHEET1 makes the first answer Sheet2.
    if (!sheet_index(candidate)) return candidate;
  }
}

// Gives the message to show, or nothing when the name can be used. The empty name is refused
// first, since front and back need a character.
std::optional<std::string> Workbook::check_sheet_name(std::string_view name, std::optional<std::size_t> except) const {
  if (name.empty()) return "A sheet name can't be blank.";
  if (core::text::char_count(name) > kMaxSheetNameChars) return "A sheet name can't be longer than 31 characters.";
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
    return "A sheet name can't contain any of these characters: : \\ / ? * [ ]";
  if (name.front() == '\'' || name.back() == '\'') return "A sheet name can't begin or end with an apostrophe.";
  if (core::text::iequals_ascii(name, "History")) return "\"History\" is a reserved name.";
  // The sheet at except may keep its own name, so renaming Data to DATA passes. Without except a
  // match at any index is refused.
  if (auto i = sheet_index(name); i && i != except) return "That name is already taken. Try a different one.";
  return std::nullopt;
}

namespace {

bool is_lambda_definition(std::string_view f) {
  while (!f.empty() && f.front() == '=') f.remove_prefix(1);
  f = core::text::trim_start(f);
  // "== lambda(x,x)" has lost both signs and the space by now, and its first seven characters
  // match. The bracket is part of the test, so a name such as LAMBDAS doesn't.
  return f.size() >= 7 && core::text::iequals_ascii(f.substr(0, 7), "LAMBDA(");
}

// Rebuilds are rare (after a change of the names); one lock for every workbook is enough.
std::mutex& index_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

struct NameIndex::Built {
  struct FoldHash {
    using is_transparent = void;
    // Folds A to Z in step with FoldEq: names that differ only in case must hash alike, or find
    // would miss them.
    std::size_t operator()(std::string_view s) const noexcept {
      std::size_t h = 1469598103934665603ull;
      for (char c : s) h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
      return h;
    }
  };
  struct FoldEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return core::text::iequals_ascii(a, b); }
  };

  std::uint64_t stamp = 0;
  // Positions in list order of the names spelt so.
  std::unordered_map<std::string, std::vector<std::uint32_t>, FoldHash, FoldEq> at;
  std::vector<std::string> lambdas;
};

NameIndex& NameIndex::operator=(const NameIndex& o) {
  if (this == &o) return *this;
  // Keeps a rebuild from changing owner_ during the copy. The built index is shared, not copied;
  // where there is none, the stamp becomes all ones, and a list with another stamp makes the next
  // lookup build one.
  std::lock_guard hold(index_lock());
  owner_ = o.owner_;
  fast_.store(owner_.get(), std::memory_order_relaxed);
  stamp_.store(owner_ ? owner_->stamp : ~std::uint64_t{0}, std::memory_order_release);
  return *this;
}

NameIndex::~NameIndex() = default;

const NameIndex::Built& NameIndex::of(const NameList& names) const {
  // The index is published before its stamp, so a reader that sees the stamp sees it.
  if (stamp_.load(std::memory_order_acquire) == names.stamp()) return *fast_.load(std::memory_order_acquire);
  std::lock_guard hold(index_lock());
  // Another thread may have built the index while this one waited for the lock.
  if (stamp_.load(std::memory_order_acquire) != names.stamp()) {
    auto built = std::make_shared<Built>();
    built->stamp = names.stamp();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const DefinedName& d = names[i];
      built->at[d.name].push_back(static_cast<std::uint32_t>(i));
      if (is_lambda_definition(d.formula)) built->lambdas.push_back(d.name);
    }
    fast_.store(built.get(), std::memory_order_release);
    stamp_.store(built->stamp, std::memory_order_release);
    // Ownership moves last, when fast_ already points to the new index. A reference from an
    // earlier call is good only until such a rebuild.
    owner_ = std::move(built);
  }
  return *fast_.load(std::memory_order_acquire);
}

const DefinedName* Workbook::name(std::string_view n, std::size_t sheet_index) const {
  const auto& index = name_index_.of(names);
  auto it = index.at.find(n);
  if (it == index.at.end()) return nullptr;
  // A name scoped to the asked sheet hides the workbook-wide one: with Rate scoped to sheet 1 and
  // another Rate without scope, sheet 1 gets the first and sheet 0 the second.
  for (std::uint32_t i : it->second)
    if (names[i].scope && *names[i].scope == sheet_index) return &names[i];
  for (std::uint32_t i : it->second)
    if (!names[i].scope) return &names[i];
  return nullptr;
}

std::optional<std::pair<std::size_t, std::size_t>> Workbook::table(std::string_view n) const {
  for (std::size_t s = 0; s < sheets.size(); ++s)
    for (std::size_t t = 0; t < sheets[s]->tables.size(); ++t)
      if (core::text::iequals_ascii(sheets[s]->tables[t].name, n)) return std::pair{s, t};
  return std::nullopt;
}

std::uint32_t Workbook::next_object_id() const {
  std::vector<std::uint32_t> used;
  auto see = [&](const auto& list) {
    for (const auto& o : list) used.push_back(o.id);
  };
  for (const auto& s : sheets) {
    see(s->charts);
    see(s->images);
    see(s->shapes);
    see(s->tables);
    see(s->slicers);
  }
  std::uint32_t top = used.empty() ? 0 : *std::max_element(used.begin(), used.end());
  if (top != std::numeric_limits<std::uint32_t>::max()) return top + 1;
  // A file can hold the top id: take the smallest one no object has, so ids stay unique.
  std::sort(used.begin(), used.end());
  // With ids 1, 2, 4 and the top one, id goes from 1 to 2 to 3, and 4 ends the loop, so 3 is free.
  // Repeated ids and 0 are below id and change nothing.
  std::uint32_t id = 1;
  for (std::uint32_t u : used) {
    if (u > id) break;
    if (u == id) ++id;
  }
  return id;
}

std::vector<std::string> Workbook::lambda_names() const { return name_index_.of(names).lambdas; }

// Gives the tree with calls spelt as in names: with MyFn listed, MYFN(1) becomes MyFn(1). The
// first name that matches without regard to case decides.
formula::ast::Expr spell_calls(const formula::ast::Expr& expr, const std::vector<std::string>& names) {
  using formula::ast::Expr;
  return expr.map([&](Expr node) -> Expr {
    const auto* f = node.get_if<Expr::Func>();
    if (!f) return node;
    for (const auto& n : names) {
      if (core::text::iequals_ascii(n, f->name)) {
        if (n == f->name) return node;
        return Expr::func(n, f->args);
      }
    }
    return node;
  });
}

formula::ast::Expr Workbook::name_call_case(formula::ast::Expr expr) const {
  const auto& lambdas = name_index_.of(names).lambdas;
  if (lambdas.empty()) return expr;
  return spell_calls(expr, lambdas);
}

void Workbook::apply_name_call_case() {
  // A copy, because names is edited further down while the list is still in use, and the index
  // behind it may be replaced.
  auto lambdas = lambda_names();
  if (lambdas.empty()) return;
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    // Gathered by position first: sheet_mut may swap in a copy of the sheet, and cell pointers
    // from this loop would lead to the old one. Sheets without a change aren't copied.
    std::vector<std::pair<core::addr::CellRef, cell::FormulaRef>> changed;
    for (auto [pos, c] : sheets[s]->cells.iter()) {
      const formula::ast::Expr* tree = c.formula ? c.formula->tree() : nullptr;
      if (!tree) continue;
      formula::ast::Expr spelt = spell_calls(*tree, lambdas);
      if (spelt == *tree) continue;
      changed.emplace_back(pos, cell::Formula::from_tree(std::move(spelt), c.formula->anchor(), c.formula->array(),
                                                       c.formula->legacy()));
    }
    if (changed.empty()) continue;
    sheet::Sheet* sh = sheet_mut(s);
    for (auto& [pos, f] : changed)
      if (cell::Cell* c = sh->cells.get_mut(pos)) c->formula = std::move(f);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto parsed = formula::parser::parse_syntax(names[i].formula);
    // A formula that doesn't parse keeps its text, as does one already spelt right, which is thus
    // not reprinted.
    if (!parsed) continue;
    formula::ast::Expr spelt = spell_calls(*parsed, lambdas);
    if (spelt == *parsed) continue;
    names.mut(i).formula = formula::printer::print(spelt);
  }
}

void to_json(nlohmann::ordered_json& j, const Workbook& w) { jsonio::put(j, w); }
void to_json(nlohmann::ordered_json& j, const DefinedName& n) { jsonio::put(j, n); }
void to_json(nlohmann::ordered_json& j, const CalcSettings& c) { jsonio::put(j, c); }
void to_json(nlohmann::ordered_json& j, const DocProps& p) { jsonio::put(j, p); }

}  // namespace model::workbook

template <>
std::expected<model::workbook::Workbook, std::string> model::from_json<model::workbook::Workbook>(
    const nlohmann::ordered_json& j) {
  return model::jsonio::read<model::workbook::Workbook>(j);
}
template <>
std::expected<model::workbook::DefinedName, std::string> model::from_json<model::workbook::DefinedName>(
    const nlohmann::ordered_json& j) {
  return model::jsonio::read<model::workbook::DefinedName>(j);
}
