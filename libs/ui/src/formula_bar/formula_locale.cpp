/*
 * Translates formulas between the canonical form and the Spanish one that is shown and typed, and
 * supplies help texts for functions. Both directions parse the text to a tree and print it again,
 * so separators and function names are not swapped by plain text replacement. The workbook's own
 * names go into each conversion as its scope. The two directions treat failure differently:
 * display() hands back the text it was given, while canonical() returns the parse error to the
 * caller. With `spanish` off, formula text passes through unchanged.
 */
#include "ui/formula_bar/formula_locale.h"

#include <array>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "core/text.h"
#include "formula/input.h"
#include "formula/parse_closing.h"
#include "formula/parser.h"
#include "formula/printer.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "ui/formula_bar/functions.h"

namespace ui::formula_locale {
namespace {

using formula::input::FormulaLocale;

// `canonical` is the key that spanish_row() searches for; the other two are shown to the user as
// they stand.
struct SpanishText {
  std::string_view canonical;
  std::string_view signature;
  std::string_view description;
};
// Functions outside this table still get help: signature() and description() fall back to the
// general function list.
constexpr std::array<SpanishText, 10> kSpanish{{
    {"SUM", "SUMA(número1; [número2]; ...)", "Suma los números."},
    {"AVERAGE", "PROMEDIO(número1; [número2]; ...)", "Devuelve el promedio de los números."},
    {"IF", "SI(prueba_lógica; valor_si_verdadero; [valor_si_falso])", "Devuelve un valor según una condición."},
    {"COUNT", "CONTAR(valor1; [valor2]; ...)", "Cuenta las celdas que contienen números."},
    {"SUMIF", "SUMAR.SI(rango; criterio; [rango_suma])", "Suma las celdas que cumplen un criterio."},
    {"COUNTIF", "CONTAR.SI(rango; criterio)", "Cuenta las celdas que cumplen un criterio."},
    {"VLOOKUP", "BUSCARV(valor_buscado; matriz; indicador_columnas; [ordenado])",
     "Busca un valor en la primera columna de una tabla."},
    {"TODAY", "HOY()", "Devuelve la fecha actual."},
    {"TRUE", "VERDADERO()", "Devuelve el valor lógico VERDADERO."},
    {"FALSE", "FALSO()", "Devuelve el valor lógico FALSO."},
}};

FormulaLocale locale_of(bool spanish) { return spanish ? FormulaLocale::Spanish : FormulaLocale::Canonical; }

bool user_name(const model::workbook::Workbook* wb, std::size_t sheet, std::string_view name) {
  return wb && (wb->name(name, sheet) || wb->table(name));
}

// Names that the interface's language can carry: the scope of a conversion.
std::unique_ptr<formula::input::UserNames> names_of(const model::workbook::Workbook* wb, std::size_t sheet) {
  // Stands in for a missing workbook, so callers can dereference the result without a null test.
  if (!wb) return std::make_unique<formula::input::NoUserNames>();
  return std::make_unique<model::workbook::WorkbookNames>(*wb, sheet);
}

// The name is made canonical before the search, so "SUMA" is looked up as "SUM". Null means the
// language is not Spanish or the table has no such row.
const SpanishText* spanish_row(std::string_view name, bool spanish) {
  if (!spanish) return nullptr;
  std::string canon = formula::input::canonical_name(FormulaLocale::Spanish, name);
  for (const auto& row : kSpanish)
    if (core::text::iequals_ascii(row.canonical, canon)) return &row;
  return nullptr;
}

// "@" is the number format code for Text. What is typed in such a cell is kept literally, even if
// it starts with "=".
bool text_format(const model::workbook::Workbook* wb, std::size_t sheet, std::uint32_t row, std::uint32_t col) {
  if (!wb) return false;
  const auto* s = wb->sheet(sheet);
  return s && wb->styles.get(s->style_id({row, col})).num_fmt.code() == "@";
}

// A leading sign starts a formula only before a letter or a bracket: "+A1" and "-(2)" do, while
// "-5" and "+3,5" are left to spanish_number().
bool formula_input(std::string_view t) {
  if (t.empty()) return false;
  if (t[0] == '=') return true;
  if ((t[0] == '+' || t[0] == '-') && t.size() > 1) {
    // isalpha() is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast and the test for ASCII.
    auto c = static_cast<unsigned char>(t[1]);
    return (c < 0x80 && std::isalpha(c)) || c == '(';
  }
  return false;
}

// "1,5" -> "1.5" and "12,5%" -> "12.5%" when the result reads as a finite number.
std::optional<std::string> spanish_number(std::string_view text) {
  std::string t(core::text::trim(text));
  // Points are left alone, so "1.234,5" turns into "1.234.5". strtod stops at the second point and
  // the text is refused, not misread.
  for (auto& c : t)
    if (c == ',') c = '.';
  std::string_view num = t;
  if (num.ends_with('%')) num.remove_suffix(1);
  if (num.empty()) return std::nullopt;
  // strtod needs a terminated string, and the view may end before the percent sign.
  std::string buf(num);
  const char* begin = buf.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  // strtod also reads hexadecimal, "inf" and "nan", and skips leading blanks.
  bool plain = buf.find_first_not_of("0123456789+-.eE") == std::string::npos;
  // The finite test turns away overflow: "1e999" is made of allowed characters but reads as
  // infinity.
  if (!plain || end != begin + buf.size() || !std::isfinite(v)) return std::nullopt;
  return t;
}

}  // namespace

std::string display(std::string_view text, bool spanish, const model::workbook::Workbook* wb, std::size_t sheet) {
  if (!spanish || text.empty() || text[0] != '=') return std::string(text);
  // A formula that does not parse or cannot be printed in Spanish is shown in its canonical form,
  // so the user never faces an empty box.
  auto tree = formula::parser::parse_syntax(text, false);
  if (!tree) return std::string(text);
  auto names = names_of(wb, sheet);
  auto out = formula::input::print_input(*tree, FormulaLocale::Spanish, *names);
  if (!out) return std::string(text);
  return "=" + *out;
}

// Turns typed text into what is stored: "=SUMA(A1;B1)" becomes "=SUM(A1,B1)" and "1,5" becomes
// "1.5". The order matters: Text cells are let through first, then formulas are tried, then
// numbers, and anything else is kept as typed, blanks included.
std::expected<std::string, formula::parser::ParseError> canonical(std::string_view text, bool spanish,
                                                                  const model::workbook::Workbook* wb,
                                                                  std::size_t sheet, std::uint32_t row,
                                                                  std::uint32_t col) {
  if (!spanish || text_format(wb, sheet, row, col)) return std::string(text);
  if (formula_input(text)) {
    auto names = names_of(wb, sheet);
    auto tree = formula::parser::parse_closing(
        text, [&](std::string_view t) { return formula::input::parse_input(t, FormulaLocale::Spanish, *names); });
    if (!tree) return std::unexpected(tree.error());
    // The equals sign is put in front here, so a formula typed as "+A1" is stored with one too.
    return "=" + formula::printer::print(*tree);
  }
  if (auto n = spanish_number(text)) return *n;
  return std::string(text);
}

std::string display_template(std::string_view text, bool spanish, const model::workbook::Workbook* wb,
                             std::size_t sheet) {
  // "=SUM(" is unfinished and has no complete tree to translate, so its name is converted alone,
  // giving "=SUMA(". The size test makes sure there is a name between the two signs.
  if (text.size() > 2 && text.front() == '=' && text.back() == '(') {
    std::string_view name = text.substr(1, text.size() - 2);
    bool plain = true;
    // next_cp() moves `i` on, so the loop has no step of its own. An operator such as the "+" in
    // "=A1+SUM(" ends it, and the text goes to display() instead.
    for (std::size_t i = 0; i < name.size() && plain;) {
      char32_t c = core::text::next_cp(name, i);
      plain = core::text::is_alphabetic(c) || core::text::is_numeric(c) || c == '.' || c == '_';
    }
    if (plain) return "=" + completion_name(name, spanish, wb, sheet) + "(";
  }
  return display(text, spanish, wb, sheet);
}

std::string completion_name(std::string_view canonical_name, bool spanish, const model::workbook::Workbook* wb,
                            std::size_t sheet) {
  if (!spanish) return std::string(canonical_name);
  std::string local = formula::input::function_name(FormulaLocale::Spanish, canonical_name);
  // If the workbook has a name or table called "SUMA", the function is offered as "SUM", so that
  // the two are not confused.
  if (user_name(wb, sheet, local)) return std::string(canonical_name);
  return local;
}

std::optional<std::string> signature(std::string_view name, bool spanish) {
  if (const auto* row = spanish_row(name, spanish)) return std::string(row->signature);
  std::string canon = formula::input::canonical_name(locale_of(spanish), name);
  // Has no value if the list has no signature. For Spanish its commas become semicolons, "F(a, b)"
  // turning into "F(a; b)", to match the separator used in the table above.
  auto sig = formula_bar::function_signature(canon);
  if (sig && spanish)
    for (auto& c : *sig)
      if (c == ',') c = ';';
  return sig;
}

// Outside the table the text comes from the general list as it is, whatever the language.
std::optional<std::string> description(std::string_view name, bool spanish) {
  if (const auto* row = spanish_row(name, spanish)) return std::string(row->description);
  return formula_bar::function_description(formula::input::canonical_name(locale_of(spanish), name));
}

}  // namespace ui::formula_locale
