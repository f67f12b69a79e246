// BIFF8 formula tokens (reverse Polish) to the formula tree. A formula decodes whole or
// is refused with a short reason that the caller reports.
#include <algorithm>
#include <cmath>

#include "binary_codes.h"
#include "calc/eval.h"
#include "core/text.h"
#include "utf16.h"
#include "xlsx/xls.h"

namespace xlsx::xls::formula {

namespace {
namespace fmla_detail {

using ::formula::ast::BinaryOp;
using ::formula::ast::Corner;
using ::formula::ast::Expr;
using ::formula::ast::RefKind;
using ::formula::ast::Reference;
using ::formula::ast::SheetSel;
using ::formula::ast::UnaryOp;
using core::value::CellError;

// Each row holds the index, the fixed argument count and the name, with 255 for a count that
// varies. The rows must stay sorted by index because function() searches them by halves. Gaps such
// as 202 and 333 are allowed and read as unknown; 255 has no row either, since the decoder treats
// that index as a call by name.
constexpr Function kFunctions[] = {
    {0, 255, "COUNT"},
    {1, 255, "IF"},
    {2, 1, "ISNA"},
    {3, 1, "ISERROR"},
    {4, 255, "SUM"},
    {5, 255, "AVERAGE"},
    {6, 255, "MIN"},
    {7, 255, "MAX"},
    {8, 255, "ROW"},
    {9, 255, "COLUMN"},
    {10, 0, "NA"},
    {11, 255, "NPV"},
    {12, 255, "STDEV"},
    {13, 255, "DOLLAR"},
    {14, 255, "FIXED"},
    {15, 1, "SIN"},
    {16, 1, "COS"},
    {17, 1, "TAN"},
    {18, 1, "ATAN"},
    {19, 0, "PI"},
    {20, 1, "SQRT"},
    {21, 1, "EXP"},
    {22, 1, "LN"},
    {23, 1, "LOG10"},
    {24, 1, "ABS"},
    {25, 1, "INT"},
    {26, 1, "SIGN"},
    {27, 2, "ROUND"},
    {28, 255, "LOOKUP"},
    {29, 255, "INDEX"},
    {30, 2, "REPT"},
    {31, 3, "MID"},
    {32, 1, "LEN"},
    {33, 1, "VALUE"},
    {34, 0, "TRUE"},
    {35, 0, "FALSE"},
    {36, 255, "AND"},
    {37, 255, "OR"},
    {38, 1, "NOT"},
    {39, 2, "MOD"},
    {40, 3, "DCOUNT"},
    {41, 3, "DSUM"},
    {42, 3, "DAVERAGE"},
    {43, 3, "DMIN"},
    {44, 3, "DMAX"},
    {45, 3, "DSTDEV"},
    {46, 255, "VAR"},
    {47, 3, "DVAR"},
    {48, 2, "TEXT"},
    {49, 255, "LINEST"},
    {50, 255, "TREND"},
    {51, 255, "LOGEST"},
    {52, 255, "GROWTH"},
    {53, 1, "GOTO"},
    {54, 255, "HALT"},
    {55, 255, "RETURN"},
    {56, 255, "PV"},
    {57, 255, "FV"},
    {58, 255, "NPER"},
    {59, 255, "PMT"},
    {60, 255, "RATE"},
    {61, 3, "MIRR"},
    {62, 255, "IRR"},
    {63, 0, "RAND"},
    {64, 255, "MATCH"},
    {65, 3, "DATE"},
    {66, 3, "TIME"},
    {67, 1, "DAY"},
    {68, 1, "MONTH"},
    {69, 1, "YEAR"},
    {70, 255, "WEEKDAY"},
    {71, 1, "HOUR"},
    {72, 1, "MINUTE"},
    {73, 1, "SECOND"},
    {74, 0, "NOW"},
    {75, 1, "AREAS"},
    {76, 1, "ROWS"},
    {77, 1, "COLUMNS"},
    {78, 255, "OFFSET"},
    {79, 2, "ABSREF"},
    {80, 2, "RELREF"},
    {81, 255, "ARGUMENT"},
    {82, 255, "SEARCH"},
    {83, 1, "TRANSPOSE"},
    {84, 255, "ERROR"},
    {85, 0, "STEP"},
    {86, 1, "TYPE"},
    {87, 255, "ECHO"},
    {88, 255, "SET.NAME"},
    {89, 0, "CALLER"},
    {90, 1, "DEREF"},
    {91, 255, "WINDOWS"},
    {92, 255, "SERIES"},
    {93, 255, "DOCUMENTS"},
    {94, 0, "ACTIVE.CELL"},
    {95, 0, "SELECTION"},
    {96, 255, "RESULT"},
    {97, 2, "ATAN2"},
    {98, 1, "ASIN"},
    {99, 1, "ACOS"},
    {100, 255, "CHOOSE"},
    {101, 255, "HLOOKUP"},
    {102, 255, "VLOOKUP"},
    {103, 255, "LINKS"},
    {104, 255, "INPUT"},
    {105, 1, "ISREF"},
    {106, 1, "GET.FORMULA"},
    {107, 255, "GET.NAME"},
    {108, 2, "SET.VALUE"},
    {109, 255, "LOG"},
    {110, 255, "EXEC"},
    {111, 1, "CHAR"},
    {112, 1, "LOWER"},
    {113, 1, "UPPER"},
    {114, 1, "PROPER"},
    {115, 255, "LEFT"},
    {116, 255, "RIGHT"},
    {117, 2, "EXACT"},
    {118, 1, "TRIM"},
    {119, 4, "REPLACE"},
    {120, 255, "SUBSTITUTE"},
    {121, 1, "CODE"},
    {122, 255, "NAMES"},
    {123, 255, "DIRECTORY"},
    {124, 255, "FIND"},
    {125, 255, "CELL"},
    {126, 1, "ISERR"},
    {127, 1, "ISTEXT"},
    {128, 1, "ISNUMBER"},
    {129, 1, "ISBLANK"},
    {130, 1, "T"},
    {131, 1, "N"},
    {132, 255, "FOPEN"},
    {133, 1, "FCLOSE"},
    {134, 1, "FSIZE"},
    {135, 1, "FREADLN"},
    {136, 2, "FREAD"},
    {137, 2, "FWRITELN"},
    {138, 2, "FWRITE"},
    {139, 255, "FPOS"},
    {140, 1, "DATEVALUE"},
    {141, 1, "TIMEVALUE"},
    {142, 3, "SLN"},
    {143, 4, "SYD"},
    {144, 255, "DDB"},
    {145, 255, "GET.DEF"},
    {146, 255, "REFTEXT"},
    {147, 255, "TEXTREF"},
    {148, 255, "INDIRECT"},
    {149, 255, "REGISTER"},
    {150, 255, "CALL"},
    {151, 255, "ADD.BAR"},
    {152, 255, "ADD.MENU"},
    {153, 255, "ADD.COMMAND"},
    {154, 255, "ENABLE.COMMAND"},
    {155, 255, "CHECK.COMMAND"},
    {156, 255, "RENAME.COMMAND"},
    {157, 255, "SHOW.BAR"},
    {158, 255, "DELETE.MENU"},
    {159, 255, "DELETE.COMMAND"},
    {160, 255, "GET.CHART.ITEM"},
    {161, 1, "DIALOG.BOX"},
    {162, 1, "CLEAN"},
    {163, 1, "MDETERM"},
    {164, 1, "MINVERSE"},
    {165, 2, "MMULT"},
    {166, 255, "FILES"},
    {167, 255, "IPMT"},
    {168, 255, "PPMT"},
    {169, 255, "COUNTA"},
    {170, 255, "CANCEL.KEY"},
    {171, 255, "FOR"},
    {172, 1, "WHILE"},
    {173, 0, "BREAK"},
    {174, 0, "NEXT"},
    {175, 2, "INITIATE"},
    {176, 2, "REQUEST"},
    {177, 3, "POKE"},
    {178, 2, "EXECUTE"},
    {179, 1, "TERMINATE"},
    {180, 255, "RESTART"},
    {181, 255, "HELP"},
    {182, 255, "GET.BAR"},
    {183, 255, "PRODUCT"},
    {184, 1, "FACT"},
    {185, 255, "GET.CELL"},
    {186, 1, "GET.WORKSPACE"},
    {187, 255, "GET.WINDOW"},
    {188, 255, "GET.DOCUMENT"},
    {189, 3, "DPRODUCT"},
    {190, 1, "ISNONTEXT"},
    {191, 255, "GET.NOTE"},
    {192, 255, "NOTE"},
    {193, 255, "STDEVP"},
    {194, 255, "VARP"},
    {195, 3, "DSTDEVP"},
    {196, 3, "DVARP"},
    {197, 255, "TRUNC"},
    {198, 1, "ISLOGICAL"},
    {199, 3, "DCOUNTA"},
    {200, 1, "DELETE.BAR"},
    {201, 1, "UNREGISTER"},
    {204, 255, "USDOLLAR"},
    {205, 255, "FINDB"},
    {206, 255, "SEARCHB"},
    {207, 4, "REPLACEB"},
    {208, 255, "LEFTB"},
    {209, 255, "RIGHTB"},
    {210, 3, "MIDB"},
    {211, 1, "LENB"},
    {212, 2, "ROUNDUP"},
    {213, 2, "ROUNDDOWN"},
    {214, 1, "ASC"},
    {215, 1, "DBCS"},
    {216, 255, "RANK"},
    {219, 255, "ADDRESS"},
    {220, 255, "DAYS360"},
    {221, 0, "TODAY"},
    {222, 255, "VDB"},
    {223, 0, "ELSE"},
    {224, 1, "ELSE.IF"},
    {225, 0, "END.IF"},
    {226, 255, "FOR.CELL"},
    {227, 255, "MEDIAN"},
    {228, 255, "SUMPRODUCT"},
    {229, 1, "SINH"},
    {230, 1, "COSH"},
    {231, 1, "TANH"},
    {232, 1, "ASINH"},
    {233, 1, "ACOSH"},
    {234, 1, "ATANH"},
    {235, 3, "DGET"},
    {236, 255, "CREATE.OBJECT"},
    {237, 255, "VOLATILE"},
    {238, 0, "LAST.ERROR"},
    {239, 255, "CUSTOM.UNDO"},
    {240, 255, "CUSTOM.REPEAT"},
    {241, 255, "FORMULA.CONVERT"},
    {242, 255, "GET.LINK.INFO"},
    {243, 255, "TEXT.BOX"},
    {244, 1, "INFO"},
    {245, 0, "GROUP"},
    {246, 255, "GET.OBJECT"},
    {247, 255, "DB"},
    {248, 255, "PAUSE"},
    {251, 255, "RESUME"},
    {252, 2, "FREQUENCY"},
    {253, 255, "ADD.TOOLBAR"},
    {254, 1, "DELETE.TOOLBAR"},
    {256, 1, "RESET.TOOLBAR"},
    {257, 1, "EVALUATE"},
    {258, 255, "GET.TOOLBAR"},
    {259, 255, "GET.TOOL"},
    {260, 255, "SPELLING.CHECK"},
    {261, 1, "ERROR.TYPE"},
    {262, 255, "APP.TITLE"},
    {263, 255, "WINDOW.TITLE"},
    {264, 255, "SAVE.TOOLBAR"},
    {265, 3, "ENABLE.TOOL"},
    {266, 3, "PRESS.TOOL"},
    {267, 255, "REGISTER.ID"},
    {268, 255, "GET.WORKBOOK"},
    {269, 255, "AVEDEV"},
    {270, 255, "BETADIST"},
    {271, 1, "GAMMALN"},
    {272, 255, "BETAINV"},
    {273, 4, "BINOMDIST"},
    {274, 2, "CHIDIST"},
    {275, 2, "CHIINV"},
    {276, 2, "COMBIN"},
    {277, 3, "CONFIDENCE"},
    {278, 3, "CRITBINOM"},
    {279, 1, "EVEN"},
    {280, 3, "EXPONDIST"},
    {281, 3, "FDIST"},
    {282, 3, "FINV"},
    {283, 1, "FISHER"},
    {284, 1, "FISHERINV"},
    {285, 2, "FLOOR"},
    {286, 4, "GAMMADIST"},
    {287, 3, "GAMMAINV"},
    {288, 2, "CEILING"},
    {289, 4, "HYPGEOMDIST"},
    {290, 3, "LOGNORMDIST"},
    {291, 3, "LOGINV"},
    {292, 3, "NEGBINOMDIST"},
    {293, 4, "NORMDIST"},
    {294, 1, "NORMSDIST"},
    {295, 3, "NORMINV"},
    {296, 1, "NORMSINV"},
    {297, 3, "STANDARDIZE"},
    {298, 1, "ODD"},
    {299, 2, "PERMUT"},
    {300, 3, "POISSON"},
    {301, 3, "TDIST"},
    {302, 4, "WEIBULL"},
    {303, 2, "SUMXMY2"},
    {304, 2, "SUMX2MY2"},
    {305, 2, "SUMX2PY2"},
    {306, 2, "CHITEST"},
    {307, 2, "CORREL"},
    {308, 2, "COVAR"},
    {309, 3, "FORECAST"},
    {310, 2, "FTEST"},
    {311, 2, "INTERCEPT"},
    {312, 2, "PEARSON"},
    {313, 2, "RSQ"},
    {314, 2, "STEYX"},
    {315, 2, "SLOPE"},
    {316, 4, "TTEST"},
    {317, 255, "PROB"},
    {318, 255, "DEVSQ"},
    {319, 255, "GEOMEAN"},
    {320, 255, "HARMEAN"},
    {321, 255, "SUMSQ"},
    {322, 255, "KURT"},
    {323, 255, "SKEW"},
    {324, 255, "ZTEST"},
    {325, 2, "LARGE"},
    {326, 2, "SMALL"},
    {327, 2, "QUARTILE"},
    {328, 2, "PERCENTILE"},
    {329, 255, "PERCENTRANK"},
    {330, 255, "MODE"},
    {331, 2, "TRIMMEAN"},
    {332, 2, "TINV"},
    {334, 255, "MOVIE.COMMAND"},
    {335, 255, "GET.MOVIE"},
    {336, 255, "CONCATENATE"},
    {337, 2, "POWER"},
    {338, 255, "PIVOT.ADD.DATA"},
    {339, 255, "GET.PIVOT.TABLE"},
    {340, 255, "GET.PIVOT.FIELD"},
    {341, 255, "GET.PIVOT.ITEM"},
    {342, 1, "RADIANS"},
    {343, 1, "DEGREES"},
    {344, 255, "SUBTOTAL"},
    {345, 255, "SUMIF"},
    {346, 2, "COUNTIF"},
    {347, 1, "COUNTBLANK"},
    {348, 255, "SCENARIO.GET"},
    {349, 1, "OPTIONS.LISTS.GET"},
    {350, 4, "ISPMT"},
    {351, 3, "DATEDIF"},
    {352, 1, "DATESTRING"},
    {353, 2, "NUMBERSTRING"},
    {354, 255, "ROMAN"},
    {355, 255, "OPEN.DIALOG"},
    {356, 255, "SAVE.DIALOG"},
    {357, 255, "VIEW.GET"},
    {358, 255, "GETPIVOTDATA"},
    {359, 255, "HYPERLINK"},
    {360, 1, "PHONETIC"},
    {361, 255, "AVERAGEA"},
    {362, 255, "MAXA"},
    {363, 255, "MINA"},
    {364, 255, "STDEVPA"},
    {365, 255, "VARPA"},
    {366, 255, "STDEVA"},
    {367, 255, "VARA"},
    {368, 1, "BAHTTEXT"},
    {369, 1, "THAIDAYOFWEEK"},
    {370, 1, "THAIDIGIT"},
    {371, 1, "THAIMONTHOFYEAR"},
    {372, 1, "THAINUMSOUND"},
    {373, 1, "THAINUMSTRING"},
    {374, 1, "THAISTRINGLENGTH"},
    {375, 1, "ISTHAIDIGIT"},
    {376, 1, "ROUNDBAHTDOWN"},
    {377, 1, "ROUNDBAHTUP"},
    {378, 1, "THAIYEAR"},
    {379, 255, "RTD"},
};

constexpr std::size_t kMaxTokenBytes = 16'384;
constexpr std::size_t kMaxStack = 16'384;
// Limits the height of a tree. A leaf counts as 1, so a number inside 255 nested operators is
// accepted and the 256th is refused.
constexpr std::size_t kMaxDepth = 256;
// The three header bytes of an array can claim 256 by 65,536 cells, about 16.8 million, so the
// product is checked before anything is allocated.
constexpr std::size_t kMaxArrayElements = 65'536;

using Fail = std::unexpected<std::string_view>;

// An operand waiting on the stack, with the height of its tree. The jump mark belongs to this very
// value: folding it into a larger one makes a new entry, which starts without the mark.
struct Entry {
  Expr tree;
  std::size_t depth = 1;
  bool jump = false;  // a condition or index the writer compiled a jump after (tAttrIf, tAttrChoose)
};

// A cursor over one flat run of bytes; running past its end is a truncated formula.
struct Bytes_ {
  Bytes b;
  std::size_t pos = 0;

  // Compares by subtraction so that a huge n cannot overflow pos + n; the first test keeps the
  // subtraction itself from wrapping.
  bool has(std::size_t n) const { return pos <= b.size() && b.size() - pos >= n; }
  // Like the other readers here, checks the length first and leaves pos unchanged when it fails.
  std::expected<std::uint8_t, std::string_view> u8() {
    if (!has(1)) return Fail("truncated formula");
    return b[pos++];
  }
  std::expected<std::uint16_t, std::string_view> u16() {
    if (!has(2)) return Fail("truncated formula");
    const std::uint16_t v = binary::le16(b, pos);
    pos += 2;
    return v;
  }
  std::expected<std::uint32_t, std::string_view> u32() {
    if (!has(4)) return Fail("truncated formula");
    const std::uint32_t v = binary::le32(b, pos);
    pos += 4;
    return v;
  }
  std::expected<double, std::string_view> f64() {
    if (!has(8)) return Fail("truncated formula");
    const double d = binary::le_f64(b.data() + pos);
    pos += 8;
    return d;
  }
  std::expected<void, std::string_view> skip(std::size_t n) {
    if (!has(n)) return Fail("truncated formula");
    pos += n;
    return {};
  }
  // count is in stored units, not characters. With high set, a unit is two bytes of UTF-16, and a
  // surrogate pair takes two units; otherwise it is one byte holding the code point. The result is
  // UTF-8 either way, so its length can differ from count.
  std::expected<std::string, std::string_view> chars(std::size_t count, bool high) {
    std::string out;
    if (!high) {
      if (!has(count)) return Fail("truncated formula");
      utf16::append_latin1(out, b.subspan(pos, count));
      pos += count;
      return out;
    }
    // Halves the bytes left instead of doubling count, which could overflow for a large count.
    // With 7 bytes left, 3 units fit and 4 are refused.
    if (count > (b.size() - std::min(pos, b.size())) / 2) return Fail("truncated formula");
    std::vector<std::uint16_t> units(count);
    for (std::size_t i = 0; i < count; ++i) units[i] = binary::le16(b, pos + 2 * i);
    pos += 2 * count;
    utf16::append(out, units);
    return out;
  }
};

using binary::error_code;

// A stack machine for one formula: operands are pushed, operators and calls replace their operands
// by one larger tree, and the tree left at the end is the result. The stack is not cleared between
// runs, so a fresh decoder is needed for each formula. links is held by reference and must outlive
// it.
struct Decoder {
  const Links& links;
  // The cell that relative offsets are counted from. It matters only for tokens 0x2C and 0x2D, the
  // ones that pass offsets as true to corner().
  std::uint32_t base_row;
  std::uint32_t base_col;
  std::vector<Entry> stack;
  // Optional result lists owned by the caller; null means not wanted. They receive addresses of
  // nodes whose trees are later moved into their parents, so a node has to keep its address when
  // its Expr is moved.
  std::vector<const Expr::Node*>* arrays = nullptr;
  std::vector<const Expr::Node*>* picks = nullptr;

  // depth is the height of the tallest operand, and the new entry is one higher. This is the one
  // place where the depth limit is enforced, so any step that wraps a tree should come through
  // here.
  std::expected<void, std::string_view> push(std::size_t depth, Expr tree) {
    if (depth + 1 > kMaxDepth) return Fail("formula nested too deeply");
    stack.push_back({std::move(tree), depth + 1});
    return {};
  }
  void leaf(Expr tree) { stack.push_back({std::move(tree), 1}); }

  // Takes the top n entries but returns them in the order they were pushed, which is the order the
  // arguments were written in. Also returns the greatest height among them, 0 for n of 0.
  std::expected<std::pair<std::vector<Expr>, std::size_t>, std::string_view> pop_n(std::size_t n) {
    // Has to come first, as the subtraction below would wrap on a shorter stack.
    if (stack.size() < n) return Fail("malformed formula (argument missing)");
    std::vector<Expr> args;
    args.reserve(n);
    std::size_t depth = 0;
    for (std::size_t i = stack.size() - n; i < stack.size(); ++i) {
      depth = std::max(depth, stack[i].depth);
      args.push_back(std::move(stack[i].tree));
    }
    stack.resize(stack.size() - n);
    return std::pair(std::move(args), depth);
  }

  // Row and column fields of a reference, with the relative offsets applied for the N forms.
  Corner corner(std::uint16_t row, std::uint16_t col_field, bool offsets) const {
    // The column field carries two flags above its low eight bits: 0x4000 marks the column as
    // relative and 0x8000 the row.
    const bool col_rel = (col_field & 0x4000) != 0, row_rel = (col_field & 0x8000) != 0;
    std::uint32_t r = row, c = col_field & 0xFF;
    if (offsets) {
      // Offsets wrap around the 65,536 by 256 grid, which is how negative ones are expressed:
      // stored row 0xFFFF from base row 2 gives 65,537 mod 65,536 = 1, the row above. Parts
      // without the relative flag are taken as they stand.
      if (row_rel) r = (row + base_row) % 65'536;
      if (col_rel) c = (c + base_col) % 256;
    }
    return Corner{r, c, !row_rel, !col_rel};
  }

  // Both rows are stored before both columns, so the four reads must keep this order.
  std::expected<Expr, std::string_view> area(Bytes_& t, bool offsets, SheetSel sheet) {
    auto r1 = t.u16();
    if (!r1) return Fail(r1.error());
    auto r2 = t.u16();
    if (!r2) return Fail(r2.error());
    auto c1 = t.u16();
    if (!c1) return Fail(c1.error());
    auto c2 = t.u16();
    if (!c2) return Fail(c2.error());
    Corner a = corner(*r1, *c1, offsets), b = corner(*r2, *c2, offsets);
    RefKind kind;
    // A range over the full height becomes a column range and one over the full width a row range:
    // rows 0 to 65,535 with columns 1 to 3 are B:D. The test uses the corners after offsets are
    // applied, and a range covering the whole grid counts as columns because that test comes
    // first.
    if (a.row == 0 && b.row == 65'535)
      kind = RefKind::Cols{a.col, b.col, a.col_abs, b.col_abs};
    else if (a.col == 0 && b.col == 255)
      kind = RefKind::Rows{a.row, b.row, a.row_abs, b.row_abs};
    else
      kind = RefKind::Area{a, b};
    return Expr::ref(Reference{std::move(sheet), std::move(kind)});
  }

  std::expected<Expr, std::string_view> cell(Bytes_& t, bool offsets, SheetSel sheet) {
    auto r = t.u16();
    if (!r) return Fail(r.error());
    auto c = t.u16();
    if (!c) return Fail(c.error());
    return Expr::ref(Reference{std::move(sheet), RefKind(corner(*r, *c, offsets))});
  }

  // The sheet part of a 3-D reference; none when the link points at a deleted sheet.
  std::expected<std::optional<SheetSel>, std::string_view> sheet_sel(std::uint16_t ixti) const {
    // Follows two links: the index picks a sheet link, which names a workbook link and a first and
    // last sheet. Both indexes come from the file and are checked before use.
    if (ixti >= links.xti.size()) return Fail("reference to a missing sheet link");
    const Xti& x = links.xti[ixti];
    if (x.sup_book >= links.sup_books.size()) return Fail("reference to a missing workbook link");
    // A reference into another workbook refuses the whole formula, whereas a deleted sheet gives
    // an empty result that run() turns into #REF!.
    if (!links.sup_books[x.sup_book].is_self) return Fail("references to other workbooks (external links)");
    const auto n = links.sheet_names.size();
    // Negative or too large sheet numbers count as a deleted sheet. The sign is tested first,
    // since the cast would turn a negative number into a huge one.
    if (x.first < 0 || x.last < 0 || static_cast<std::size_t>(x.first) >= n || static_cast<std::size_t>(x.last) >= n)
      return std::nullopt;
    if (x.first == x.last) return SheetSel::one(links.sheet_names[static_cast<std::size_t>(x.first)]);
    return SheetSel::span(links.sheet_names[static_cast<std::size_t>(x.first)],
                          links.sheet_names[static_cast<std::size_t>(x.last)]);
  }

  // Reads one array constant from the trailing data and leaves the cursor at its end, where the
  // data of the next token that needs some begins. Values are stored row by row.
  std::expected<Expr, std::string_view> array(Bytes_& x) {
    auto cols = x.u8();
    if (!cols) return Fail(cols.error());
    auto rows = x.u16();
    if (!rows) return Fail(rows.error());
    // The stored counts are one less than the real ones: 2 and 1 mean three columns and two rows.
    // They are widened before adding so that 255 and 65,535 do not wrap.
    const std::size_t nc = std::size_t{*cols} + 1, nr = std::size_t{*rows} + 1;
    if (nc * nr > kMaxArrayElements) return Fail("array constant too large");
    std::vector<std::vector<Expr>> out(nr);
    for (auto& row : out) {
      row.reserve(nc);
      for (std::size_t c = 0; c < nc; ++c) {
        auto type = x.u8();
        if (!type) return Fail(type.error());
        switch (*type) {
          case 0x00: {
            // Values other than text fill eight bytes after the type byte. The unused ones must be
            // skipped too, or the next type byte would be read from the wrong place.
            if (auto s = x.skip(8); !s) return Fail(s.error());
            row.push_back(Expr::missing());
            break;
          }
          case 0x01: {
            auto d = x.f64();
            if (!d) return Fail(d.error());
            // Infinity and NaN have no written form as a formula constant, so they refuse the
            // formula.
            if (!std::isfinite(*d)) return Fail("invalid number constant");
            row.push_back(Expr::number(*d));
            break;
          }
          case 0x02: {
            // Text in an array has a two-byte length, unlike the text token in run(), which has
            // one byte. Bit 0 of the option byte selects two-byte units.
            auto n = x.u16();
            if (!n) return Fail(n.error());
            auto opt = x.u8();
            if (!opt) return Fail(opt.error());
            auto s = x.chars(*n, (*opt & 1) != 0);
            if (!s) return Fail(s.error());
            row.push_back(Expr::text(*s));
            break;
          }
          case 0x04: {
            auto v = x.u8();
            if (!v) return Fail(v.error());
            // One value byte plus these seven make up the same eight bytes as a number.
            if (auto s = x.skip(7); !s) return Fail(s.error());
            row.push_back(Expr::boolean(*v != 0));
            break;
          }
          case 0x10: {
            auto v = x.u8();
            if (!v) return Fail(v.error());
            if (auto s = x.skip(7); !s) return Fail(s.error());
            auto e = error_code(*v);
            if (!e) return Fail("unknown error constant");
            row.push_back(Expr::error(*e));
            break;
          }
          default: return Fail("unknown array constant value");
        }
      }
    }
    return Expr::array(std::move(out));
  }

  // The right operand was pushed last and so comes off first. Swapping the two would turn 5-3 into
  // 3-5.
  std::expected<void, std::string_view> binary(BinaryOp op) {
    if (stack.size() < 2) return Fail("malformed formula (operand missing)");
    Entry right = std::move(stack.back());
    stack.pop_back();
    Entry left = std::move(stack.back());
    stack.pop_back();
    return push(std::max(left.depth, right.depth), Expr::binary(op, std::move(left.tree), std::move(right.tree)));
  }

  std::expected<Entry, std::string_view> pop_one() {
    if (stack.empty()) return Fail("malformed formula (operand missing)");
    Entry e = std::move(stack.back());
    stack.pop_back();
    return e;
  }

  // Builds a call from the top argc entries. With argc 0 nothing is popped, but the depth limit
  // still applies through push().
  std::expected<void, std::string_view> call(std::string name, std::size_t argc) {
    auto args = pop_n(argc);
    if (!args) return Fail(args.error());
    const std::size_t depth = args->second;  // 0 without arguments: the call sits at depth 1
    return push(depth, Expr::func(std::move(name), std::move(args->first)));
  }

  // Reads the tokens once from left to right, with t over the tokens and x over the trailing data.
  // For A1+2*3 the stack grows to three entries, the multiplication folds 2 and 3 into one, and
  // the addition folds the remaining two. Any failure ends the decoding at once, with no partial
  // tree.
  std::expected<Expr, std::string_view> run(Bytes tokens, Bytes extra) {
    if (tokens.size() > kMaxTokenBytes) return Fail("formula too long");
    Bytes_ t{tokens}, x{extra};
    while (t.pos < tokens.size()) {
      std::uint8_t byte = tokens[t.pos++];
      // From 0x20 up, two bits give the operand class and the low five the token. They are folded
      // onto the first class here, so 0x24, 0x44 and 0x64 are all handled as 0x24. The unfolded
      // byte is kept because the class decides what goes into arrays and picks.
      std::uint8_t ptg = (byte & 0x60) ? static_cast<std::uint8_t>((byte & 0x1F) | 0x20) : byte;
      switch (ptg) {
        case 0x01: return Fail("nested shared or array formula reference");
        case 0x02: return Fail("what-if data tables");
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B:
        case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x11: {
          // Ordered by token number from 0x03 on, so 0x08 minus 0x03 is 5 and gives Concat. The
          // table must keep one entry for each case label above.
          static constexpr BinaryOp kOps[] = {BinaryOp::Add,       BinaryOp::Sub,   BinaryOp::Mul, BinaryOp::Div,
                                              BinaryOp::Pow,       BinaryOp::Concat, BinaryOp::Lt, BinaryOp::Le,
                                              BinaryOp::Eq,        BinaryOp::Ge,    BinaryOp::Gt,  BinaryOp::Ne,
                                              BinaryOp::Intersect, BinaryOp::Union, BinaryOp::Range};
          if (auto r = binary(kOps[ptg - 0x03]); !r) return Fail(r.error());
          break;
        }
        case 0x12: case 0x13: case 0x14: {
          auto e = pop_one();
          if (!e) return Fail(e.error());
          UnaryOp op = ptg == 0x12 ? UnaryOp::plus() : ptg == 0x13 ? UnaryOp::neg() : UnaryOp::percent();
          if (auto r = push(e->depth, Expr::unary(op, std::move(e->tree))); !r) return Fail(r.error());
          break;
        }
        // Parentheses are kept as a node of their own, although the token order already settles
        // the grouping, so the formula can be printed as it was typed.
        case 0x15: {
          auto e = pop_one();
          if (!e) return Fail(e.error());
          if (auto r = push(e->depth, Expr::paren(std::move(e->tree))); !r) return Fail(r.error());
          break;
        }
        // An argument left empty, as in IF(A1,,2), still takes a place on the stack, so the call
        // finds the count it expects.
        case 0x16: leaf(Expr::missing()); break;
        case 0x17: {
          // The length is one byte, so a text constant has at most 255 units.
          auto n = t.u8();
          if (!n) return Fail(n.error());
          auto opt = t.u8();
          if (!opt) return Fail(opt.error());
          auto s = t.chars(*n, (*opt & 1) != 0);
          if (!s) return Fail(s.error());
          leaf(Expr::text(*s));
          break;
        }
        case 0x18: return Fail("natural-language formulas");
        case 0x19: {
          // Attribute tokens mostly add nothing to the tree. The jump distances are skipped, since
          // the tree is built from all arguments whichever one would be evaluated; what remains of
          // them is the mark on the condition or index just pushed.
          auto bits = t.u8();
          if (!bits) return Fail(bits.error());
          // The jumps of IF and CHOOSE follow their first argument.
          if ((*bits & 0x06) && !stack.empty()) stack.back().jump = true;
          if (*bits & 0x04) {
            auto count = t.u16();
            if (!count) return Fail(count.error());
            // The table holds one more entry than count, each two bytes: a count of 3 means 2 + 6
            // = 8 more bytes.
            if (auto s = t.skip(2 + 2 * std::size_t{*count}); !s) return Fail(s.error());
          } else {
            if (auto s = t.skip(2); !s) return Fail(s.error());
          }
          if (*bits & 0x10) {
            // A short form of SUM with one argument, which has no call token of its own. It is
            // written out as an ordinary SUM call, so later code need not know the short form.
            auto e = pop_one();
            if (!e) return Fail(e.error());
            std::vector<Expr> args;
            args.push_back(std::move(e->tree));
            if (auto r = push(e->depth, Expr::func("SUM", std::move(args))); !r) return Fail(r.error());
          }
          break;
        }
        case 0x1C: {
          auto v = t.u8();
          if (!v) return Fail(v.error());
          auto e = error_code(*v);
          // An unknown code refuses the formula here, while cell_error() replaces it with #N/A.
          if (!e) return Fail("unknown error constant");
          leaf(Expr::error(*e));
          break;
        }
        case 0x1D: {
          auto v = t.u8();
          if (!v) return Fail(v.error());
          leaf(Expr::boolean(*v != 0));
          break;
        }
        case 0x1E: {
          // An unsigned whole number from 0 to 65,535; a negative constant needs another token,
          // such as a minus sign applied to it.
          auto v = t.u16();
          if (!v) return Fail(v.error());
          leaf(Expr::number(*v));
          break;
        }
        case 0x1F: {
          auto d = t.f64();
          if (!d) return Fail(d.error());
          if (!std::isfinite(*d)) return Fail("invalid number constant");
          leaf(Expr::number(*d));
          break;
        }
        case 0x20: {
          // The token itself carries seven unused bytes, and its values sit in the trailing data.
          // x moves on from one array to the next, so arrays are matched to their data purely by
          // order.
          if (auto s = t.skip(7); !s) return Fail(s.error());
          auto a = array(x);
          if (!a) return Fail(a.error());
          leaf(std::move(*a));
          break;
        }
        case 0x21: {
          auto idx = t.u16();
          if (!idx) return Fail(idx.error());
          const Function* f = function(*idx);
          if (!f) return Fail("unknown function");
          // This token carries no argument count, so the one in the table is used. A function
          // whose count varies cannot be read this way, as the number of entries to pop is
          // unknown.
          if (f->args == 255) return Fail("unknown function argument count");
          if (auto r = call(std::string(f->name), f->args); !r) return Fail(r.error());
          break;
        }
        case 0x22: {
          auto argc = t.u8();
          if (!argc) return Fail(argc.error());
          auto idx = t.u16();
          if (!idx) return Fail(idx.error());
          // The high bit marks a command instead of a function, and it is tested before the index
          // is looked up.
          if (*idx & 0x8000) return Fail("macro sheet commands");
          // Index 255 calls a function by name: the first argument is the name and the rest are
          // the real arguments. Three entries _xlfn.IFERROR, A1 and 0 become IFERROR(A1,0).
          if (*idx == 255) {
            auto args = pop_n(*argc);
            if (!args) return Fail(args.error());
            // Needed before front() is used, because a count of 0 gives an empty list without an
            // error.
            if (args->first.empty()) return Fail("malformed function call");
            const auto* name = args->first.front().get_if<Expr::Name>();
            if (!name) return Fail("function call through an expression");
            std::string fname = function_name(name->name.view());
            std::vector<Expr> rest(std::make_move_iterator(args->first.begin() + 1),
                                   std::make_move_iterator(args->first.end()));
            if (fname == "SINGLE" && rest.size() == 1) {
              // How newer writers store "@": an operand that would not read back whole
              // after "@" keeps its extent in parentheses, as the parser has it.
              Expr arg = std::move(rest.front());
              // The sign applies to a single operand, so without parentheses @(A1+B1) would be
              // printed as @A1+B1 and read back as (@A1)+B1.
              if (arg.is<Expr::Binary>() || arg.is<Expr::Unary>()) arg = Expr::paren(std::move(arg));
              if (auto r = push(args->second, Expr::unary(UnaryOp::implicit(), std::move(arg))); !r)
                return Fail(r.error());
              break;
            }
            if (auto r = push(args->second, Expr::func(std::move(fname), std::move(rest))); !r) return Fail(r.error());
          } else {
            const Function* f = function(*idx);
            if (!f) return Fail("unknown function");
            // The first argument lies argc entries below the top. Its mark has to be read before
            // call() pops it, and the two size tests keep the index within the stack.
            const bool jumps = *argc > 0 && stack.size() >= *argc && stack[stack.size() - *argc].jump;
            if (auto r = call(std::string(f->name), *argc); !r) return Fail(r.error());
            // Compiled with its jumps where one value is taken: the writer evaluates the first
            // argument alone, as one value, and picks the argument to give by it.
            if (picks && (*idx == 1 || *idx == 100) && jumps && (byte & 0x60) == 0x40)
              picks->push_back(&stack.back().tree.node());
          }
          break;
        }
        case 0x23: {
          auto idx = t.u32();
          if (!idx) return Fail(idx.error());
          // Names are counted from 1, so 0 is invalid and index 1 reads the first entry. An empty
          // entry is treated like a missing one.
          if (*idx == 0 || *idx > links.names.size() || links.names[*idx - 1].empty())
            return Fail("reference to a missing defined name");
          leaf(Expr::name(links.names[*idx - 1]));
          break;
        }
        case 0x24: case 0x2C: {
          // The second token form stores relative parts as offsets from the base cell, the first
          // as plain positions. Neither carries a sheet, so the selector stays empty.
          auto e = cell(t, ptg == 0x2C, SheetSel{});
          if (!e) return Fail(e.error());
          leaf(std::move(*e));
          break;
        }
        case 0x25: case 0x2D: {
          auto e = area(t, ptg == 0x2D, SheetSel{});
          if (!e) return Fail(e.error());
          leaf(std::move(*e));
          break;
        }
        case 0x26: {
          if (auto s = t.skip(6); !s) return Fail(s.error());
          // Pushes nothing; the operands come from the tokens that follow. Its list of ranges in
          // the trailing data, eight bytes each after a count, still has to be passed over, or a
          // later array constant would start reading in the middle of it.
          auto n = x.u16();
          if (!n) return Fail(n.error());
          if (auto s = x.skip(8 * std::size_t{*n}); !s) return Fail(s.error());
          break;
        }
        case 0x27: case 0x28: {
          // Carries six bytes that the tree does not need, and unlike the token above takes
          // nothing from the trailing data.
          if (auto s = t.skip(6); !s) return Fail(s.error());
          break;
        }
        case 0x29: {
          if (auto s = t.skip(2); !s) return Fail(s.error());
          break;
        }
        case 0x2A: case 0x2B: {
          // A deleted cell or range keeps the size of its old operand, 4 or 8 bytes, and becomes a
          // #REF! constant.
          if (auto s = t.skip(ptg == 0x2A ? 4 : 8); !s) return Fail(s.error());
          leaf(Expr::error(CellError::Ref));
          break;
        }
        case 0x39: {
          auto ixti = t.u16();
          if (!ixti) return Fail(ixti.error());
          auto idx = t.u32();
          if (!idx) return Fail(idx.error());
          // Goes through the same two links as a sheet reference, but here the workbook link
          // supplies a list of names.
          if (*ixti >= links.xti.size()) return Fail("reference to a missing name link");
          const Xti& xt = links.xti[*ixti];
          if (xt.sup_book >= links.sup_books.size()) return Fail("reference to a missing workbook link");
          const SupBook& sb = links.sup_books[xt.sup_book];
          // Names of this workbook and of add-ins are accepted; a name in another workbook refuses
          // the formula.
          if (!sb.is_self && !sb.is_addin) return Fail("names in other workbooks (external links)");
          // The index counts from 1, so 0 has to be ruled out before 1 is subtracted.
          if (*idx == 0) return Fail("invalid name index");
          if (*idx > sb.names.size()) return Fail("reference to a missing name");
          leaf(Expr::name(sb.names[*idx - 1]));
          break;
        }
        case 0x3A: case 0x3B: {
          auto ixti = t.u16();
          if (!ixti) return Fail(ixti.error());
          auto sel = sheet_sel(*ixti);
          if (!sel) return Fail(sel.error());
          // The reference is read even when its sheet is gone, so that the cursor ends up behind
          // the token; the result is then replaced by #REF!. Offsets are off here, so relative
          // parts are taken as plain positions.
          auto e = ptg == 0x3A ? cell(t, false, sel->value_or(SheetSel{})) : area(t, false, sel->value_or(SheetSel{}));
          if (!e) return Fail(e.error());
          leaf(*sel ? std::move(*e) : Expr::error(CellError::Ref));
          break;
        }
        case 0x3C: case 0x3D: {
          // The same as the two error tokens above plus a two-byte sheet link, hence 6 and 10
          // bytes.
          if (auto s = t.skip(ptg == 0x3C ? 6 : 10); !s) return Fail(s.error());
          leaf(Expr::error(CellError::Ref));
          break;
        }
        default: return Fail("unknown formula token");
      }
      // The class bits of a call, a name or a reference (each pushed one node): the array
      // class where the writer read it whole.
      if (arrays && (byte & 0x60) == 0x60 && !stack.empty()) {
        // Limited to the tokens that have just put their own node on top. After one that pushes
        // nothing, such as 0x26, the top would be some earlier operand; array constants and #REF!
        // results are left out as well.
        switch (ptg) {
          case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x2C: case 0x2D: case 0x39: case 0x3A:
          case 0x3B: arrays->push_back(&stack.back().tree.node()); break;
          default: break;
        }
      }
      if (stack.size() > kMaxStack) return Fail("formula too complex");
    }
    // A well-formed formula leaves exactly one entry. None means there was nothing to read, and
    // more than one means operands that no operator took. Bytes left over in the trailing data are
    // not checked.
    if (stack.empty()) return Fail("malformed formula (operand missing)");
    if (stack.size() > 1) return Fail("malformed formula (unused operands)");
    return std::move(stack.back().tree);
  }

};

}  // namespace fmla_detail
}  // namespace

// The view covers a constant table that lives as long as the program, so rows and names taken from
// it stay valid.
std::span<const Function> functions() noexcept { return fmla_detail::kFunctions; }

const Function* function(std::uint16_t index) noexcept {
  auto fs = functions();
  // Finds the first row whose index is not below the one asked for, which may belong to another
  // function: 202 lands on the row for 204. The comparison below then turns that into null.
  auto it = std::lower_bound(fs.begin(), fs.end(), index, [](const Function& f, std::uint16_t i) { return f.index < i; });
  return it != fs.end() && it->index == index ? &*it : nullptr;
}

// Gives the upper-case name without its storage prefixes, so _xlfn._xlws.SORT becomes SORT. Both
// prefixes are six characters long, which is why one removal length serves for both.
std::string function_name(std::string_view name) {
  std::string out = core::text::ascii_upper(name);
  // Writers differ in the prefix's case, and a sheet function newer still carries both.
  std::string_view rest(out);
  while (rest.starts_with("_XLFN.") || rest.starts_with("_XLWS.")) rest.remove_prefix(6);
  return std::string(rest);
}

// Looks for the same prefixes that function_name() removes, so it has to be given the stored name;
// on a stripped one it would return false.
bool newer_function(std::string_view name) {
  const std::string upper = core::text::ascii_upper(name);
  return upper.starts_with("_XLFN.") || upper.starts_with("_XLWS.");
}

// For callers that need some error value whatever the byte is: an unknown code becomes #N/A
// instead of a refusal.
core::value::CellError cell_error(std::uint8_t code) noexcept {
  return fmla_detail::error_code(code).value_or(core::value::CellError::NA);
}

std::expected<::formula::ast::Expr, std::string_view> decode(Bytes tokens, Bytes extra, std::uint32_t base_row,
                                                             std::uint32_t base_col, const Links& links,
                                                             std::vector<const ::formula::ast::Expr::Node*>* arrays,
                                                             std::vector<const ::formula::ast::Expr::Node*>* picks) {
  // Found nodes are appended to the two lists, which are not cleared first. When decoding fails,
  // the trees are destroyed with the decoder and the lists may still point into them, so use the
  // lists only together with a returned tree.
  fmla_detail::Decoder d{links, base_row, base_col, {}, arrays, picks};
  return d.run(tokens, extra);
}

// Tells whether a tree holds something that cannot be calculated, and of which sort. Names are
// looked up in upper case, so macro_names must hold upper-case entries.
Unevaluable unevaluable(const ::formula::ast::Expr& tree, const std::unordered_set<std::string>& macro_names) {
  using ::formula::ast::Expr;
  Unevaluable found = Unevaluable::None;
  tree.walk([&](const Expr& e) {
    // Macro outranks Missing: a later macro call may replace Missing, but nothing replaces Macro.
    // The walk itself goes on, so this only saves work on the remaining nodes.
    if (found == Unevaluable::Macro) return;
    if (const auto* n = e.get_if<Expr::Name>()) {
      if (!macro_names.empty() && macro_names.contains(core::text::ascii_upper(n->name.view())))
        found = Unevaluable::Macro;
    } else if (const auto* f = e.get_if<Expr::Func>()) {
      if (!macro_names.empty() && macro_names.contains(core::text::ascii_upper(f->name))) {
        found = Unevaluable::Macro;
      } else if (!calc::eval::calls_known(f->name)) {
        // In the table but nothing a worksheet evaluates: a macro-sheet function.
        auto fs = functions();
        const bool sheet_fn = std::any_of(fs.begin(), fs.end(), [&](const Function& row) { return row.name == f->name; });
        // A name in the table that the calculator does not know, such as GET.CELL, counts as a
        // macro function; one in neither place counts as missing. The table comparison is exact,
        // so the name has to be in upper case, as function_name() returns it.
        found = sheet_fn ? Unevaluable::Macro : Unevaluable::Missing;
      }
    }
  });
  return found;
}

}  // namespace xlsx::xls::formula
