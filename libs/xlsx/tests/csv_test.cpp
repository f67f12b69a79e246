#include "xlsx/csv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <string>

#include "child_peak.h"
#include "csv_number.h"

#include "core/parse.h"
#include "core/value.h"
#include "model/limits.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "xlsx/error.h"
#include "xlsx/import_limits.h"

namespace {

using xlsx::csv::CsvOptions;
using Workbook = model::workbook::Workbook;

// "A1=text|B1=#12|C1=?TRUE": every stored cell in row-major order.
std::string dump(const Workbook& wb) {
  std::string out;
  for (auto item : wb.sheets[0]->cells.iter()) {
    if (!out.empty()) out += '|';
    out += item.pos.a1() + "=";
    const auto& v = item.cell.value;
    if (v.is_number()) out += "#";
    if (v.is_bool()) out += "?";
    out += v.display();
  }
  return out;
}

Workbook read(std::string_view bytes, CsvOptions opts = {0, 1, 0, 0}) {
  auto wb = xlsx::csv::read_csv(bytes, opts);
  EXPECT_TRUE(wb.has_value()) << (wb ? "" : wb.error().display());
  return wb ? std::move(*wb) : Workbook::create();
}

TEST(ReadCsv, RecordsFieldsAndDelimiters) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string cells;
    char delimiter;
    CsvOptions opts = {0, 1, 0, 0};
  };
  const Case cases[] = {
      {"empty", "", "", ','},
      {"comma", "a,b\r\nc,d\r\n", "A1=a|B1=b|A2=c|B2=d", ','},
      {"semicolon", "a;b;c\n1;2;3", "A1=a|B1=b|C1=c|A2=#1|B2=#2|C2=#3", ';'},
      {"tab", "a\tb\n1\t2\n", "A1=a|B1=b|A2=#1|B2=#2", '\t'},
      {"title line", "Title\na;b\nc;d\n", "A1=Title|A2=a;b|A3=c;d", ','},
      {"larger total wins", "a,b;c;d\ne,f;g\n", "A1=a,b|B1=c|C1=d|A2=e,f|B2=g", ';'},
      {"full tie keeps comma", "a,b;c\n", "A1=a|B1=b;c", ','},
      {"quoted delimiter and line break", "\"x,\r\ny\",z\n", "A1=x,\r\ny|B1=z", ','},
      {"doubled quotes", "\"say \"\"hi\"\"\",b", "A1=say \"hi\"|B1=b", ','},
      {"quote inside unquoted field", "ab\"c,d", "A1=ab\"c|B1=d", ','},
      {"quote after a leading blank", " \"a,b\"", "A1= \"a|B1=b\"", ','},
      {"text after a closing quote", "\"a\"b,c", "A1=ab|B1=c", ','},
      {"quote after a closing quote", "\"a\"x\"y,c", "A1=ax\"y|B1=c", ','},
      {"quoted empty field", "\"\",b", "B1=b", ','},
      {"unterminated quote runs to the end", "\"abc,def\nghi", "A1=abc,def\nghi", ','},
      {"line ends", "a\rb\r\nc\nd\r", "A1=a|A2=b|A3=c|A4=d", ','},
      {"blank line keeps its row", "a\n\nb\n", "A1=a|A3=b", ','},
      {"ragged rows", "a,b,c\nd\ne,f\n", "A1=a|B1=b|C1=c|A2=d|A3=e|B3=f", ','},
      {"trailing delimiter", "a,b,\nc,,d\n", "A1=a|B1=b|A2=c|C2=d", ','},
      {"utf-8 mark", "\xEF\xBB\xBF" "a,b", "A1=a|B1=b", ','},
      {"utf-8 mark and broken bytes", "\xEF\xBB\xBF" "a\xFF" "b,\xE2\x82", "A1=a\xEF\xBF\xBD" "b|B1=\xEF\xBF\xBD", ','},
      {"utf-16le with an odd last byte", std::string("\xFF\xFE" "a\0,\0b\0\n\0c\0X", 13), "A1=a|B1=b|A2=c", ','},
      {"utf-16be", std::string("\xFE\xFF\0a\0;\0\xE9", 8), "A1=a|B1=\xC3\xA9", ';'},
      {"utf-16 surrogates", std::string("\xFF\xFE\x3D\xD8\x00\xDE\x00\xD8" "a\0", 10),
       "A1=\xF0\x9F\x98\x80\xEF\xBF\xBD" "a", ','},
      {"windows-1252", "\x93hi\x94,\x81,caf\xE9", "A1=\xE2\x80\x9Chi\xE2\x80\x9D|B1=\xC2\x81|C1=caf\xC3\xA9", ','},
      {"valid utf-8 without a mark", "caf\xC3\xA9,\xE2\x82\xAC", "A1=caf\xC3\xA9|B1=\xE2\x82\xAC", ','},
      {"untyped", "TRUE,1", "A1=TRUE|B1=1", ',', {0, 0, 0, 0}},
      {"typed", "TRUE,1.5,#N/A,x", "A1=?TRUE|B1=#1.5|C1=#N/A|D1=x", ','},
      {"given delimiter", "a;b,c", "A1=a|B1=b,c", ';', {0, 1, ';', 0}},
      {"delimiter above 127", "a\xC2\xA7" "b", "A1=a|B1=b", '\xA7', {0, 1, 0xA7, 0}},
      {"given quote", "'a,b',c", "A1=a,b|B1=c", ',', {0, 1, 0, '\''}},
      {"quote above 127", "\xC2\xB4" "a,b\xC2\xB4,c", "A1=a,b|B1=c", ',', {0, 1, 0, 0xB4}},
      {"quote as ordinary text detection", "a;'x;y'\n", "A1=a|B1=x;y", ';', {0, 1, 0, '\''}},
  };
  for (const auto& c : cases) {
    auto wb = read(c.bytes, c.opts);
    EXPECT_EQ(dump(wb), c.cells) << c.name;
    EXPECT_EQ(wb.csv_delimiter, std::optional<std::uint8_t>(static_cast<std::uint8_t>(c.delimiter))) << c.name;
    ASSERT_EQ(wb.sheets.size(), 1u) << c.name;
    EXPECT_EQ(wb.sheets[0]->name, "Sheet1") << c.name;
  }
}

// The shortcut for plain decimals types a field as the typed-input parser does, and
// leaves every field it does not take to the parser.
TEST(ReadCsv, PlainDecimalsTypeAsTheParserDoes) {
  std::mt19937_64 rng(11);
  const std::string alphabets[] = {"0123456789", "0123456789.-", "0123456789.-+eE,%$() x", "00000000019"};
  int hits = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string& a = alphabets[i % 4];
    std::string field;
    const int len = static_cast<int>(rng() % (i % 50 == 0 ? 40 : 12)) + 1;
    for (int k = 0; k < len; ++k) field += a[rng() % a.size()];
    const auto fast = xlsx::csv::plain_decimal(field);
    if (!fast) continue;
    ++hits;
    const auto parsed = core::parse::parse_input(field, false);
    ASSERT_TRUE(parsed.value.is_number()) << field;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed.value.as_number()), std::bit_cast<std::uint64_t>(*fast)) << field;
    ASSERT_FALSE(parsed.format.has_value()) << field;
  }
  EXPECT_GT(hits, 60000);
  for (std::string_view field : {"", "-", ".5", "5.", "1e5", "+5", " 5", "5 ", "1,000", "(5)", "5%", "-0", "-0.000",
                                 "123456789012345678901", "00012.50"}) {
    SCOPED_TRACE(field);
    const auto fast = xlsx::csv::plain_decimal(field);
    if (!fast) continue;
    const auto parsed = core::parse::parse_input(field, false);
    ASSERT_TRUE(parsed.value.is_number());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.value.as_number()), std::bit_cast<std::uint64_t>(*fast));
  }
  EXPECT_FALSE(xlsx::csv::plain_decimal("5.").has_value());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*xlsx::csv::plain_decimal("-0.0")), 0u);
}

TEST(ReadCsv, DetectionLooksAtTwentyLinesAndSixtyFourKCharacters) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "a;b\n";
  EXPECT_EQ(xlsx::csv::detect_delimiter(twenty + "no delimiter here\n", U'"'), ';');
  EXPECT_EQ(xlsx::csv::detect_delimiter(twenty.substr(4) + "no delimiter here\n", U'"'), ',');
  std::string long_line = "a;b" + std::string(65'540, 'x') + "\nc\n";
  EXPECT_EQ(xlsx::csv::detect_delimiter(long_line, U'"'), ';');
  EXPECT_EQ(xlsx::csv::detect_delimiter("a;b\nc\n", U'"'), ',');
  // Delimiters inside quotes do not count, and blank lines are skipped.
  EXPECT_EQ(xlsx::csv::detect_delimiter("\"a;b\";c,d\n\r\n\ne,f;g\n", U'"'), ',');
}

TEST(ReadCsv, DelimiterEqualToQuoteFails) {
  for (CsvOptions o : {CsvOptions{0, 1, ',', ','}, CsvOptions{0, 1, '"', 0}, CsvOptions{0, 1, 0, ','}}) {
    auto wb = xlsx::csv::read_csv(std::string_view("a b\nc d\n"), o);
    ASSERT_FALSE(wb.has_value());
    EXPECT_EQ(wb.error().display(), "the file is not a valid spreadsheet: the delimiter and quote character must differ");
  }
  // With the quote set to comma a semicolon file still detects its own delimiter.
  EXPECT_TRUE(xlsx::csv::read_csv(std::string_view("a;b\n"), CsvOptions{0, 1, 0, ','}).has_value());
}

TEST(ReadCsv, TypedFieldsShareOneStylePerFormat) {
  auto wb = read("$5,$7\n12%,1/5/2024\n3,$9\n", {0, 1, 0, 0});
  const auto& s = *wb.sheets[0];
  auto cell = [&](const char* a1) { return s.cells.get(*core::addr::CellRef::parse(a1)); };
  EXPECT_EQ(cell("A1")->value, core::value::Value(5.0));
  EXPECT_NE(cell("A1")->style, 0u);
  EXPECT_EQ(cell("A1")->style, cell("B1")->style);
  EXPECT_EQ(cell("B3")->style, cell("A1")->style);
  EXPECT_EQ(cell("A3")->style, 0u);
  EXPECT_EQ(wb.styles.get(cell("A2")->style).num_fmt.code(), "0%");
  EXPECT_EQ(wb.styles.get(cell("B2")->style).num_fmt.code(), "m/d/yyyy");
  EXPECT_EQ(wb.styles.size(), Workbook::create().styles.size() + 3);
  // The 1904 system is stored and used for dates.
  auto w1904 = read("1/5/2024", {1, 1, 0, 0});
  EXPECT_EQ(w1904.date_system, core::date::DateSystem::D1904);
  EXPECT_EQ(w1904.sheets[0]->cells.get({0, 0})->value, core::value::Value(43834.0));
}

TEST(ReadCsv, RepeatedFieldsTypeLikeTheFirst) {
  // Many distinct short texts, each met many times: every cell is what typing it gives.
  std::vector<std::string> pool;
  for (int i = 0; i < 7000; ++i) {
    switch (i % 7) {
      case 6: pool.push_back(std::string(18 + i % 9, 'x') + std::to_string(i % 10)); break;  // 19 to 27 long
      case 0: pool.push_back(std::to_string(i)); break;
      case 1: pool.push_back(std::to_string(i % 12 + 1) + "/5/2024"); break;
      case 2: pool.push_back("$" + std::to_string(i)); break;
      case 3: pool.push_back(i % 12 ? "word" + std::to_string(i) : "TRUE"); break;
      case 4: pool.push_back(std::to_string(i % 100) + "%"); break;
      default: pool.push_back("Region " + std::to_string(i % 40)); break;
    }
  }
  std::string text;
  for (int r = 0; r < 3000; ++r) {
    for (int c = 0; c < 8; ++c) text += (c ? "," : "") + pool[(r * 8 + c) * 7 % pool.size()];
    text += "\n";
  }
  auto wb = read(text, {0, 1, ',', 0});
  const auto& cells = wb.sheets[0]->cells;
  ASSERT_EQ(cells.len(), 24'000u);
  for (int r = 0; r < 3000; ++r)
    for (int c = 0; c < 8; ++c) {
      const std::string& field = pool[(r * 8 + c) * 7 % pool.size()];
      auto want = core::parse::parse_input(field, false);
      const auto* cell = cells.get({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
      ASSERT_NE(cell, nullptr);
      ASSERT_EQ(cell->value, want.value) << field;
      ASSERT_EQ(wb.styles.get(cell->style).num_fmt.code(), want.format.value_or("General")) << field;
    }
}

// A large sheet is looked through side by side for texts past the limit: one in any
// slice of rows is cut, and a sheet without any is left alone.
TEST(ReadCsv, LongTextsCutInLargeSheets) {
  const std::string longer(40'000, 'y');
  for (std::uint32_t at : {0u, 700'000u, 1'048'575u, UINT32_MAX}) {
    SCOPED_TRACE(at);
    std::string text;
    for (std::uint32_t r = 0; r < 1'048'576; ++r) {  // a full sheet
      text += r == at ? longer : "word";
      text += '\n';
    }
    auto wb = read(text, {0, 1, ',', 0});
    ASSERT_EQ(wb.sheets[0]->cells.len(), 1'048'576u);
    xlsx::ReadReport report;
    xlsx::import::cut_long_texts(wb, report);
    if (at == UINT32_MAX) {
      EXPECT_TRUE(report.warnings.empty());
      continue;
    }
    EXPECT_EQ(report.warnings, std::vector<std::string>{std::string(xlsx::import::kCutTextWarning)});
    EXPECT_EQ(wb.sheets[0]->value(core::addr::CellRef{at, 0}).as_text(), std::string(32'767, 'y'));
    EXPECT_EQ(wb.sheets[0]->value(core::addr::CellRef{at == 0 ? 1u : at - 1, 0}).as_text(), "word");
  }
}

// A field is kept only to what a cell can hold as it is read, whatever ends it: a quote
// that never closes, a quoted part followed by more text, or a plain run.
TEST(ReadCsv, LongFieldsAreKeptOnlyToTheCellLimitAsTheyAreRead) {
  const std::string tail(300'000, 'z');
  struct Case {
    std::string text;
    std::string a1;  // the first field, cut as the import cuts it
    std::string b1;
  };
  const Case cases[] = {
      {"\"" + tail, std::string(32'767, 'z'), ""},                       // unclosed quote to the end
      {"\"" + tail + "\n2", std::string(32'767, 'z'), ""},               // the line end is quoted too
      {"\"ab\"\"" + tail + "\",x", "ab\"" + std::string(32'764, 'z'), "x"},  // doubled quote, then text
      {"\"ab\"" + tail + ",x", "ab" + std::string(32'765, 'z'), "x"},       // text after the closing quote
      {tail + ",x", std::string(32'767, 'z'), "x"},                          // a plain run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 8));
    auto wb = read(c.text, {0, 0, ',', 0});
    auto a1 = wb.sheets[0]->value(core::addr::CellRef{0, 0});
    ASSERT_TRUE(a1.is_text());
    // Kept past the limit by no more than a character, so the cut still reports it.
    EXPECT_LE(a1.as_text().size(), 4u * xlsx::import::kMaxCellChars + 4);
    EXPECT_GT(a1.as_text().size(), xlsx::import::kMaxCellChars);
    xlsx::ReadReport report;
    xlsx::import::cut_long_texts(wb, report);
    EXPECT_EQ(report.warnings, std::vector<std::string>{std::string(xlsx::import::kCutTextWarning)});
    EXPECT_EQ(wb.sheets[0]->value(core::addr::CellRef{0, 0}).as_text(), c.a1);
    EXPECT_EQ(wb.sheets[0]->value(core::addr::CellRef{0, 1}).display(), c.b1);
  }
  // Four-byte characters: one more than a cell holds is still kept, so the cut is seen.
  std::string wide = "\"";
  for (int i = 0; i < 40'000; ++i) wide += "\xF0\x9F\x98\x80";
  auto wb = read(wide, {0, 0, ',', 0});
  xlsx::ReadReport report;
  xlsx::import::cut_long_texts(wb, report);
  EXPECT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(wb.sheets[0]->value(core::addr::CellRef{0, 0}).as_text().size(), 4u * 32'767);
}

// A quote that never closes in a large file costs no second copy of the file.
TEST(ReadCsv, UnclosedQuoteInALargeFileStaysSmall) {
  constexpr std::size_t kBytes = 256u << 20;
  auto run = xlsx_fixtures::run_in_child([] {
    std::string text(kBytes, 'z');
    text[0] = '"';
    for (std::size_t i = 4096; i < kBytes; i += 4096) text[i] = '\n';
    auto wb = xlsx::csv::read_csv(text, {0, 0, ',', 0});
    return wb ? std::to_string(wb->sheets[0]->value(core::addr::CellRef{0, 0}).as_text().size()) : wb.error().display();
  });
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->message, std::to_string(4 * xlsx::import::kMaxCellChars + 4));
  std::printf("unclosed quote in 256 MB: peak %.0f MB\n", run->peak_mb);
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(run->peak_mb, 256 * 1.7);  // a copy of the rest of the file would pass 512
#endif
}

// One more cell than a workbook takes is refused with the words every reader uses (the
// count is exact whether the text is read in pieces or not); a text of many more is
// refused while it is read, before its cells are all built. Each read runs in a child, so
// its memory is its own.
TEST(ReadCsv, MoreCellsThanAWorkbookTakesAreRefused) {
  const std::string refused = "the file is too large: the workbook has more than 16,777,216 cells";
  struct Case {
    const char* what;
    int lines;  // of 16,384 one-digit fields: 1,024 make the limit
    const char* more;
    std::uint32_t threads;
    std::string want;
  };
  const Case cases[] = {
      {"the limit, in pieces", 1'024, "", 4, "16777216 cells, the last 1"},
      {"one more, in one piece", 1'024, "1", 1, refused},
      {"four times the limit", 4'096, "", 0, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = xlsx_fixtures::run_in_child([&] {
      std::string line;
      for (int i = 0; i < 16'384; ++i) line += "1,";
      line.back() = '\n';
      std::string text;
      text.reserve(line.size() * static_cast<std::size_t>(c.lines) + 2);
      for (int i = 0; i < c.lines; ++i) text += line;
      text += c.more;
      auto wb = xlsx::csv::read_csv(text, {0, 1, ',', 0, c.threads});
      if (!wb) return wb.error().display();
      return std::to_string(wb->sheets[0]->cells.len()) + " cells, the last " +
             wb->sheets[0]->value(core::addr::CellRef{1'023, 16'383}).display();
    });
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->message, c.want);
    if (c.lines == 4'096) {
      std::printf("128 MB of text with 4 x 16,777,216 cells: peak %.0f MB\n", run->peak_mb);
#ifndef __SANITIZE_ADDRESS__
      // Its cells all built would take 20 bytes each: 1,280 MB beside the text.
      EXPECT_LT(run->peak_mb, 1'000);
#endif
    }
  }
}

TEST(ReadCsv, SheetEdges) {
  // 1,048,577 records: the last is not read.
  std::string rows;
  rows.reserve(2 * 1'048'580);
  for (int i = 0; i < 1'048'577; ++i) rows += "x\n";
  auto wb = read(rows, {0, 0, ',', 0});
  const auto& s = *wb.sheets[0];
  EXPECT_EQ(s.cells.len(), 1'048'576u);
  EXPECT_TRUE(s.cells.get({1'048'575, 0}));
  // A record of 20,000 fields fills columns up to XFD only; a 40,000-character field stays whole.
  std::string wide;
  for (int i = 0; i < 20'000; ++i) wide += "v,";
  wide += "\n" + std::string(40'000, 'L') + "\n";
  auto w2 = read(wide, {0, 0, ',', 0});
  const auto& s2 = *w2.sheets[0];
  EXPECT_EQ(s2.cells.row(0, 0, 20'000).size(), 16'384u);
  EXPECT_EQ(s2.cells.used_range()->end.col, 16'383u);
  EXPECT_EQ(s2.cells.get({1, 0})->value.as_text().size(), 40'000u);
}

// Every stored cell with its style's number format, and the style count: what the
// reader made, whatever the threads.
std::string full_dump(const Workbook& wb) {
  std::string out = std::to_string(wb.styles.size()) + ";" + std::to_string(wb.sheets[0]->cells.len());
  for (auto item : wb.sheets[0]->cells.iter()) {
    const auto& v = item.cell.value;
    out += "|" + item.pos.a1() + "=" + std::to_string(int(v.kind())) + ":" + v.display() + "/" +
           std::to_string(item.cell.style) + std::string(wb.styles.get(item.cell.style).num_fmt.code());
  }
  return out;
}

// Random records of typed fields, quoted fields (delimiters, doubled quotes and line
// ends inside), empty fields and mixed line ends.
std::string random_text(std::uint32_t seed, std::size_t records, bool quotes, std::string_view delimiter) {
  std::mt19937 rng(seed);
  auto pick = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
  const char* ends[] = {"\n", "\r\n", "\r"};
  std::string text;
  for (std::size_t r = 0; r < records; ++r) {
    std::uint32_t fields = 1 + pick(7);
    for (std::uint32_t f = 0; f < fields; ++f) {
      if (f) text += delimiter;
      switch (pick(quotes ? 10 : 8)) {
        case 0: text += std::to_string(pick(100000)); break;
        case 1: text += std::to_string(pick(12) + 1) + "/" + std::to_string(pick(28) + 1) + "/2024"; break;
        case 2: text += std::to_string(pick(100)) + "%"; break;
        case 3: text += "$" + std::to_string(pick(5000)) + ".25"; break;
        case 4: text += pick(2) ? "TRUE" : "word" + std::to_string(pick(50)); break;
        case 5: break;
        case 6: text += std::to_string(pick(1000)) + "." + std::to_string(pick(1000)); break;
        case 7: text += "Region " + std::to_string(pick(40)); break;
        case 8: text += "\"a" + std::string(delimiter) + "b\r\nc \"\"q\"\"\""; break;
        default: text += pick(2) ? "x\"y" : "\"\"tail"; break;
      }
    }
    text += ends[pick(3)];
  }
  return text;
}

TEST(ReadCsv, PiecesOnManyThreadsReadAsOne) {
  struct Case {
    std::string_view name;
    std::string text;
    CsvOptions opts;
  };
  const Case cases[] = {
      {"typed without quotes", random_text(1, 3000, false, ","), {0, 1, ',', 0}},
      {"typed with quotes", random_text(2, 3000, true, ","), {0, 1, ',', 0}},
      {"untyped with quotes", random_text(3, 2000, true, ";"), {0, 0, ';', 0}},
      {"two-byte delimiter", random_text(4, 2000, true, "\xC2\xA7"), {0, 1, 0xA7, 0}},
      {"1904 dates", random_text(5, 1500, false, "\t"), {1, 1, '\t', 0}},
      {"no line end at the end", "a,b\n1,2\n\"x\ny\",3", {0, 1, ',', 0}},
      {"unterminated quote", random_text(6, 500, false, ",") + "\"open,\n" + random_text(7, 500, false, ","), {0, 1, ',', 0}},
      {"few records", "1\n2", {0, 1, ',', 0}},
  };
  for (const auto& c : cases) {
    CsvOptions one = c.opts;
    one.threads = 1;
    const std::string want = full_dump(read(c.text, one));
    for (std::uint32_t threads : {2u, 3u, 8u, 64u}) {
      CsvOptions many = c.opts;
      many.threads = threads;
      EXPECT_EQ(full_dump(read(c.text, many)), want) << c.name << ", " << threads << " threads";
    }
  }
}

TEST(WriteCsv, BlocksOnManyThreadsWriteAsOne) {
  // Random cells (texts needing quotes among them), gaps, and spilled values.
  auto sheet = model::sheet::Sheet::create("S");
  std::mt19937 rng(11);
  for (std::uint32_t r = 3; r < 2500; ++r)
    for (std::uint32_t c = 1; c < 7; ++c) {
      switch (rng() % 5) {
        case 0: break;
        case 1: sheet.set_value({r, c}, core::value::Value(double(rng() % 10000) / 8)); break;
        case 2: sheet.set_value({r, c}, core::value::Value::text("t,\"" + std::to_string(rng() % 50))); break;
        case 3: sheet.set_value({r, c}, core::value::Value(rng() % 2 == 0)); break;
        default: sheet.set_value({r, c}, core::value::Value::text("plain")); break;
      }
    }
  for (std::uint32_t r = 2600; r < 2700; ++r) sheet.spill_values[{r, 8}] = core::value::Value(double(r));
  auto text = [](const model::sheet::Sheet& s) {
    return [&s]() -> xlsx::csv::CellTextFn {
      return [&s](std::uint32_t r, std::uint32_t c, std::string& out) { out += s.value({r, c}).display(); };
    };
  };
  auto one = xlsx::csv::write_csv(sheet, ';', [&](std::uint32_t r, std::uint32_t c, std::string& out) {
    out += sheet.value({r, c}).display();
  });
  ASSERT_TRUE(one.has_value());
  for (std::uint32_t threads : {0u, 1u, 2u, 3u, 8u, 64u}) {
    auto many = xlsx::csv::write_csv_blocks(sheet, ';', text(sheet), xlsx::csv::kMaxWriteBytes, threads);
    ASSERT_TRUE(many.has_value()) << threads;
    EXPECT_EQ(*many, *one) << threads << " threads";
    // Too large exactly when one thread finds it so.
    for (std::uint64_t limit : {one->size() - 1, one->size()}) {
      auto a = xlsx::csv::write_csv(sheet, ';', [&](std::uint32_t r, std::uint32_t c, std::string& out) {
        out += sheet.value({r, c}).display();
      }, limit);
      auto b = xlsx::csv::write_csv_blocks(sheet, ';', text(sheet), limit, threads);
      EXPECT_EQ(a.has_value(), b.has_value()) << limit << ", " << threads << " threads";
    }
  }
  EXPECT_EQ(xlsx::csv::write_csv_blocks(model::sheet::Sheet::create("E"), ',', text(sheet)).value(), "");
}

TEST(DecodeText, Encodings) {
  EXPECT_EQ(xlsx::csv::decode_text(""), "");
  EXPECT_EQ(xlsx::csv::decode_text("\xEF\xBB\xBF"), "");
  EXPECT_EQ(xlsx::csv::decode_text("\xFF"), "\xC3\xBF");  // one byte, not UTF-8: Windows-1252
  EXPECT_EQ(xlsx::csv::decode_text("\x80\x9F\xA0"), "\xE2\x82\xAC\xC5\xB8\xC2\xA0");
  EXPECT_EQ(xlsx::csv::decode_text(std::string("\xFF\xFE\x00\xDC" "b\0", 6)), "\xEF\xBF\xBD" "b");
  // A cut-short sequence is one replacement, not one per byte.
  EXPECT_EQ(xlsx::csv::decode_text("\xEF\xBB\xBF\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(xlsx::csv::decode_text("\xEF\xBB\xBF\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WriteCsv, UsedRangeQuotingAndLineEnds) {
  auto sheet = model::sheet::Sheet::create("S");
  auto put = [&](const char* a1, core::value::Value v) { sheet.set_value(*core::addr::CellRef::parse(a1), std::move(v)); };
  auto text = [&](std::uint32_t row, std::uint32_t col, std::string& out) {
    out += sheet.value({row, col}).display();
  };
  EXPECT_EQ(*xlsx::csv::write_csv(sheet, ',', text), "");
  put("C3", core::value::Value(1.5));
  EXPECT_EQ(*xlsx::csv::write_csv(sheet, ',', text), "1.5\r\n");
  put("E4", core::value::Value("say \"hi\", then"));
  put("D5", core::value::Value("tab\there"));
  put("C5", core::value::Value("line\nbreak"));
  EXPECT_EQ(*xlsx::csv::write_csv(sheet, 0, text),
            "1.5,,\r\n,,\"say \"\"hi\"\", then\"\r\n\"line\nbreak\",tab\there,\r\n");
  EXPECT_EQ(*xlsx::csv::write_csv(sheet, '\t', text),
            "1.5\t\t\r\n\t\t\"say \"\"hi\"\", then\"\r\n\"line\nbreak\"\t\"tab\there\"\t\r\n");
  // A delimiter above 127 is written as its character.
  EXPECT_EQ(xlsx::csv::write_csv(sheet, 0xA7, text)->substr(0, 9), "1.5\xC2\xA7\xC2\xA7\r\n");
}

TEST(WriteCsv, RoundTripsThroughTheReader) {
  auto sheet = model::sheet::Sheet::create("S");
  const char* texts[] = {"plain", "a,b", "q\"q", "multi\r\nline", "", " lead", "\xE2\x82\xAC"};
  for (std::uint32_t i = 0; i < std::size(texts); ++i)
    if (*texts[i]) sheet.set_value({i / 3, i % 3}, core::value::Value(texts[i]));
  std::string csv = *xlsx::csv::write_csv(sheet, ',', [&](std::uint32_t r, std::uint32_t c, std::string& out) {
    out += sheet.value({r, c}).display();
  });
  auto wb = read(csv, {0, 0, ',', 0});
  EXPECT_TRUE(wb.sheets[0]->cells == sheet.cells);
}

// Past the sheet's edge nothing is kept, but the report says how much was left out, so a
// save cannot make the loss silent; the cells inside the sheet are all there.
TEST(CsvLeftOut, RowsAndFieldsPastTheSheetAreCounted) {
  struct Case {
    const char* what;
    std::string text;
    std::uint32_t threads;
    std::vector<std::string> warnings;
    const char* last_cell;
  };
  std::string wide;
  for (int i = 1; i <= 16'386; ++i) wide += (i > 1 ? "," : "") + std::to_string(i);
  wide += "\nx,,\n";
  std::string tall;
  for (int i = 1; i <= 1'048'578; ++i) tall += std::to_string(i) + "\n";
  std::string tall_blank = tall.substr(0, tall.find("1048577\n")) + "\n\n";
  const std::string rows = std::string(xlsx::csv::kRowsLeftOut), fields = std::string(xlsx::csv::kFieldsLeftOut);
  const Case cases[] = {
      {"two fields past the last column", wide, 1, {fields + "2"}, "XFD2"},
      {"two lines past the last row", tall, 1, {rows + "2"}, "A1048576"},
      {"the same read side by side", tall, 4, {rows + "2"}, "A1048576"},
      {"blank lines past the last row", tall_blank, 1, {}, "A1048576"},
      {"a sheet that fits", "a,b\nc,d\n", 1, {}, "B2"},
  };
  for (const Case& c : cases) {
    xlsx::ReadReport report;
    auto wb = xlsx::csv::read_csv(c.text, {0, 1, ',', 0, c.threads}, report);
    ASSERT_TRUE(wb.has_value()) << c.what;
    EXPECT_EQ(report.warnings, c.warnings) << c.what;
    auto used = wb->sheets[0]->used_range();
    ASSERT_TRUE(used.has_value()) << c.what;
    EXPECT_EQ(used->end.a1(), c.last_cell) << c.what;
  }
}

}  // namespace
