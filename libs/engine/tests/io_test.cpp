/*
 * Exercises the road a file takes into a workbook and out again: bytes are read from disk or a
 * pipe, recognised by content and then by name, handed to a reader, and written back in the format
 * the target's extension asks for. The tests are mostly tables of cases, with the path or case
 * name attached to the expectation so that a failure says which row broke. Refusals are checked by
 * their message, since the wording is part of what the user gets. The reading tests use real files
 * under the temporary directory, with the process id in the folder name to keep parallel runs
 * apart. Pipe tests need a second thread, because either end waits for the other.
 */
#include "engine/io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>
#include <string>

#include "../../xlsx/tests/package_fixtures.h"
#include "engine/display.h"
#include "engine/session.h"
#include "model/workbook.h"
#include "xlsx/csv.h"
#include "model/workbook_file.h"
#include "xlsx/package.h"

namespace io_test {

using engine::io::FileKind;

// The kind comes from the text after the last dot of the last path component, with letter case
// ignored. A name that only starts with a dot, an unknown ending, a path ending in a slash and an
// ending with an invalid UTF-8 byte all give no kind instead of a default one.
TEST(FileKind, FromPath) {
  struct Case {
    const char* path;
    std::optional<FileKind> kind;
  };
  const Case cases[] = {
      {"report.XLSX", FileKind::Xlsx}, {"report.xltm", FileKind::Xlsx}, {"/a/b.xlsm", FileKind::Xlsx},
      {"data.TXT", FileKind::Tsv},     {"x.tab", FileKind::Tsv},        {"x.tsv", FileKind::Tsv},
      {"book.qvjson", FileKind::Json}, {"b.json", FileKind::Json},      {"old.xlt", FileKind::Xls},
      {"old.xls", FileKind::Xls},      {"b.xlsb", FileKind::Xlsb},      {"b.ods", FileKind::Ods},
      {"p.htm", FileKind::Html},       {"a.csv", FileKind::Csv},        {".bashrc", std::nullopt},
      {"noext", std::nullopt},         {"a.b.unknown", std::nullopt},   {"dir.csv/", std::nullopt},
      {"a.csv/..", std::nullopt},      {"/", std::nullopt},             {"x.c\xFFsv", std::nullopt},
  };
  // The optional is compared as a whole, so a wrongly recognised path fails just as an
  // unrecognised one does.
  for (const auto& c : cases) EXPECT_EQ(engine::io::file_kind_from_path(c.path), c.kind) << c.path;
}

// The stem becomes a sheet name by dropping the characters a sheet name can't hold, trimming
// apostrophes at the ends and cutting to 31 characters. If that leaves nothing, or the stem is not
// valid UTF-8, the sheet keeps the name it had.
TEST(RenameFirstSheet, FromTheFileStem) {
  struct Case {
    const char* path;
    const char* name;
  };
  // The fourth case has a stem of 40 characters and keeps the first 31, ending in "01234". In
  // "a.b.csv" only the last ending goes, and ".hidden" counts as a stem with no ending.
  const Case cases[] = {
      {"/tmp/Sales:Q1?.tsv", "SalesQ1"},
      {"'quoted'.csv", "quoted"},
      {"a[1]*\\b.csv", "a1b"},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCD.csv", "abcdefghijklmnopqrstuvwxyz01234"},
      {"\xC3\xA9t\xC3\xA9 2024.csv", "\xC3\xA9t\xC3\xA9 2024"},
      {"'''.csv", "Sheet1"},       // only apostrophes: the reader's name stays
      {"[]?.csv", "Sheet1"},       // nothing left
      {"a.b.csv", "a.b"},
      {".hidden", ".hidden"},
      {"dir/", "Sheet1"},
      {"bad\xFF.csv", "Sheet1"},
  };
  for (const auto& c : cases) {
    auto wb = model::workbook::Workbook::create();
    // A fresh workbook for each case matters: the cases that expect "Sheet1" check that the name
    // was left alone, which a name from an earlier case would hide.
    engine::io::rename_first_sheet(wb, c.path);
    EXPECT_EQ(wb.sheets[0]->name, c.name) << c.path;
  }
}

// Decoding accepts text as people paste it: with or without padding, with a data URL prefix and
// with blanks or line breaks anywhere. A foreign character makes the whole result empty rather
// than a partial one.
TEST(Base64, DecodeAndEncode) {
  using engine::io::base64_decode;
  EXPECT_EQ(base64_decode("TWFu"), "Man");
  EXPECT_EQ(base64_decode("TWE="), "Ma");
  // Three letters carry 18 bits, which is two whole bytes and two spare bits, so the missing "="
  // costs nothing.
  EXPECT_EQ(base64_decode("TWE"), "Ma");
  EXPECT_EQ(base64_decode("data:image/png;base64,TWFu"), "Man");
  EXPECT_EQ(base64_decode("TW\r\n F\tu"), "Man");
  EXPECT_EQ(base64_decode("TW#u"), std::nullopt);
  EXPECT_EQ(base64_decode("data,TWFu"), std::nullopt);  // no "data:" prefix: the comma is foreign
  EXPECT_EQ(base64_decode("TWFuTWFu=TWFu"), "ManManMan");  // "=" mid-text is skipped like a blank
  // Blanks fall inside the groups of four here, so letters must be counted without them: ten
  // letters are 60 bits, giving seven bytes with four bits left over.
  EXPECT_EQ(base64_decode("T WFuTW\nFuTQ"), "ManManM");
  EXPECT_EQ(base64_decode("TWFuTWF\x80"), std::nullopt);
  // Empty text is a valid encoding of no bytes, so the result holds an empty string and is not the
  // failure value.
  EXPECT_EQ(base64_decode(""), "");
  // Long texts take the four-letter path and agree with the round trip.
  std::string bytes(3000, '\0');
  // The factor 37 is odd, so the low byte runs through all 256 values before it repeats, and the
  // test covers bytes above 0x7F as well as zeros.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  // The three lengths leave remainders 0, 2 and 1 when divided by three, so the encoded text ends
  // with no "=", one "=" and two.
  for (std::size_t cut : {3000u, 2999u, 2998u}) {
    std::string enc = engine::io::base64_encode(std::string_view(bytes).substr(0, cut));
    EXPECT_EQ(base64_decode(enc), bytes.substr(0, cut));
    // Position 101 is 25 groups of four plus one letter, so the line break splits a group and the
    // decoder has to step around it and still find its place for the rest.
    enc.insert(101, "\r\n");
    EXPECT_EQ(base64_decode(enc), bytes.substr(0, cut));
  }
  EXPECT_EQ(engine::io::base64_encode("Ma"), "TWE=");
  EXPECT_EQ(engine::io::base64_encode(""), "");
}

// Files are read whole at the size they have, and read on when the size given was short
// (a /proc file reports 0). Large ones and large base64 texts go through huge pages.
TEST(ReadFile, WholeFilesOfEverySize) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tallymor-read-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The sizes sit on both sides of 4,096 bytes, add an empty file, and end with 9 MiB to reach the
  // handling of large files.
  for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(4095), std::size_t(4096), std::size_t(4097),
                        std::size_t(100'000), std::size_t(9) << 20}) {
    SCOPED_TRACE(n);
    std::string bytes(n, '\0');
    // Multiplying by 131 alone would repeat every 256 bytes and make all blocks of 4,096 bytes
    // alike. Adding the block's number makes neighbouring blocks differ, so one read twice or put
    // in the wrong place shows up.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
    const fs::path path = dir / "f.bin";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before it is read. Opening it also empties what the previous round left.
    std::ofstream(path, std::ios::binary) << bytes;
    auto r = engine::io::read_file(path.string());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, bytes);
    // Only the largest round goes through base64 too: 9 MiB of bytes become 12 MiB of text, enough
    // for the large-text path in both directions.
    if (n == (std::size_t(9) << 20)) {
      auto back = engine::io::base64_decode(engine::io::base64_encode(bytes));
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, bytes);
    }
  }
  // Files that report no size are read to their end, over as many rounds of growing the
  // room as they need (the kernel's symbols take many), and end where their reading ends:
  // no bytes of the room read into are left after the text.
  for (const char* proc : {"/proc/self/status", "/proc/self/maps", "/proc/cpuinfo", "/proc/kallsyms"}) {
    SCOPED_TRACE(proc);
    // These files depend on the system and its permissions, so one that can't be read here is
    // passed over rather than counted as a failure.
    if (::access(proc, R_OK) != 0) continue;
    auto text = engine::io::read_file(proc);
    ASSERT_TRUE(text);
    ASSERT_FALSE(text->empty());
    EXPECT_EQ(text->back(), '\n');
    // A zero byte in these texts would mean that the string kept part of the room it was grown to
    // instead of being cut to what was read.
    EXPECT_EQ(text->find('\0'), std::string::npos);
    // A plain stream gives the expected length for this file. The others can change between two
    // reads, so they get no such comparison.
    if (std::string_view(proc) == "/proc/kallsyms") {
      std::ifstream in(proc, std::ios::binary);
      const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_EQ(text->size(), whole.size());
    }
  }
  auto status = engine::io::read_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("VmRSS"), std::string::npos);
  // The two failures arise at different points: a missing file can't be opened, while Linux lets a
  // directory be opened for reading and reports the error only at the read. Both must come back as
  // an error, not as empty text.
  EXPECT_FALSE(engine::io::read_file((dir / "missing").string()));
  EXPECT_FALSE(engine::io::read_file(dir.string()));
  fs::remove_all(dir);
}

// A named pipe is waited on for its writer, whenever it comes, and read as it writes; one
// closed with nothing sent is refused with a message rather than opened as an empty book.
TEST(ReadFile, NamedPipesWaitForTheirWriter) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  // With the signal ignored, writing to a pipe whose reader has gone returns an error that the
  // expectations can report. By default the signal would end the whole test program.
  std::signal(SIGPIPE, SIG_IGN);
  const fs::path dir = fs::temp_directory_path() / ("tallymor-fifo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    std::chrono::milliseconds writer_after;  // the reader is waiting before this
    std::vector<std::string> pieces;         // written one by one, 40 ms apart
  };
  // The pieces break in the middle of a row and contain multi-byte characters, so the result is
  // right only if the reader joins them and doesn't take a pause for the end.
  const Case cases[] = {
      {"late writer", 300ms, {"Fjord,Count\n", "N\u00e6r\u00f8y,3\n"}},
      {"slow writer", 0ms, {"a", ",b\n", "1,", "2\n", "\u05e9\u05dc\u05d5\u05dd,\U0001F600\n"}},
      {"no data", 200ms, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pipe = dir / "in.csv";
    // mkfifo fails when the path exists, so the pipe of the previous round has to go first.
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The launch policy is needed. A deferred call would run only at get(), and the open for
    // writing below would wait forever for a reader that never started.
    auto read = std::async(std::launch::async, [&] { return engine::io::read_file(pipe.string()); });
    std::this_thread::sleep_for(c.writer_after);
    // Waiting for 0 ms only asks for the state: a timeout means that the call is still running, so
    // the reader did not give up or return empty text while no writer was there.
    EXPECT_EQ(read.wait_for(0ms), std::future_status::timeout) << "the reader waits for its writer";
    // Opening a pipe for writing blocks until some reader has it open, so from here on both ends
    // are connected, even in the case with no delay.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string all;
    for (const std::string& piece : c.pieces) {
      std::this_thread::sleep_for(40ms);
      EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      all += piece;
    }
    ::close(fd);
    // The close above gives the reader its end of file. Asking for the result before closing would
    // hang, as the reader would still be waiting for more.
    auto got = read.get();
    // A writer that came and left without a byte is an error here, although an empty regular file
    // reads as empty text in the test above.
    if (c.pieces.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "We can't open '" + pipe.string() + "': no data came through the pipe.");
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, all);
    }
  }
  // A session's open waits as the reader does, and the rows arrive whole.
  const fs::path pipe = dir / "rows.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  engine::Session session;
  // The writer must start before file.open, which blocks this thread until the data has come. It
  // is declared after the pipe's path, so it is joined on leaving the test before the path it
  // refers to is destroyed.
  std::jthread writer([&] {
    std::this_thread::sleep_for(200ms);
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    // The second row is split after its comma. A reader that stopped at the pause would find
    // "Tønsberg" but no 7 in B2.
    for (std::string_view piece : {"City,Count\n", "T\u00f8nsberg,", "7\n"}) {
      std::this_thread::sleep_for(50ms);
      (void)::write(fd, piece.data(), piece.size());
    }
    ::close(fd);
  });
  auto opened = session.run("file.open", {{"path", pipe.string()}});
  ASSERT_TRUE(opened) << opened.error();
  auto b2 = session.run("cell.get", {{"cell", "B2"}});
  ASSERT_TRUE(b2);
  // The comparison is with a number, so the text from the pipe went through the same conversion of
  // values as other delimited text.
  EXPECT_EQ((*b2)["value"], 7);
  EXPECT_EQ((*session.run("cell.get", {{"cell", "A2"}}))["value"], "T\u00f8nsberg");
  fs::remove_all(dir);
}

// Sizes come back as width, then height, read from the header bytes alone; no picture is decoded,
// and the filler after the headers is not a real image.
TEST(ImageSize, PngAndJpeg) {
  // Eight signature bytes and eight bytes of chunk head come first, then two big-endian numbers:
  // 00 00 01 02 is 258 and 00 00 00 10 is 16. The explicit length keeps the zero bytes, at which a
  // plain literal would end.
  std::string png = "\x89PNG\r\n\x1A\n" + std::string(8, '\0') + std::string("\0\0\x01\x02\0\0\0\x10", 8);
  EXPECT_EQ(engine::io::image_size(png), (std::pair<std::uint32_t, std::uint32_t>{258, 16}));
  // The height ends at byte 24, so 23 bytes are one too few and no size is given.
  EXPECT_EQ(engine::io::image_size(png.substr(0, 23)), std::nullopt);
  // An APP0 segment of 16 bytes, then a frame header of 300 x 200.
  std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10", 6);
  // A segment's length counts its own two bytes, so a length of 16 is followed by 14 bytes.
  // Stepping over exactly these leads to the next marker.
  jpeg += std::string(14, 'j');
  // After the marker, the length and one byte of sample precision comes the height, 00 C8 or 200,
  // and only then the width, 01 2C or 300. The result has them the other way round.
  jpeg += std::string("\xFF\xC0\x00\x11\x08\x00\xC8\x01\x2C\x03", 10) + std::string(8, '\0');
  EXPECT_EQ(engine::io::image_size(jpeg), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
  // A frame header past the end.
  std::string cut = jpeg.substr(0, 24);
  // The first 20 bytes are the start marker and the APP0 segment, so 24 bytes keep the frame's
  // marker and length but nothing of its dimensions.
  EXPECT_EQ(engine::io::image_size(cut), std::nullopt);
  // This segment claims 32,767 bytes in a text of 26, so following its length leads past the end
  // and the search has to stop there.
  std::string far("\xFF\xD8\xFF\xE0\x7F\xFF", 6);
  far += std::string(20, '\0');
  EXPECT_EQ(engine::io::image_size(far), std::nullopt);
  EXPECT_EQ(engine::io::image_size("GIF89a........................"), std::nullopt);
}

// The leading bytes choose the family of reader, and the name is used where they leave a choice or
// say nothing. A zip called data.csv is therefore refused as a workbook, not read as lines of
// text, and plain text called data.xlsx is refused as a broken package.
TEST(OpenDispatch, ContentBeforeExtension) {
  using namespace xlsx_fixtures;
  using engine::io::Reader;
  const std::string zip_pkg = zip({{"[Content_Types].xml", "<Types/>"}});
  // The mimetype entry alone marks this package as OpenDocument, so the same bytes named book.xlsx
  // fail for lack of content.xml and not for lack of a workbook part.
  const std::string ods_pkg = zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}});
  struct Case {
    std::string path;
    std::string bytes;
    std::string failure;  // empty: opens
    // The default serves the cases that open: each of them, page.html included, is expected to go
    // through the text reader.
    Reader reader = Reader::Text;
  };
  const Case cases[] = {
      {"data.csv", zip_pkg, "We can't open 'data.csv': the file is not a valid spreadsheet: no workbook part"},
      {"data.xlsx", "a,b\n", "We can't open 'data.xlsx': the file is not a valid zip package: no end of central directory"},
      {"book.xlsx", ods_pkg, "We can't import 'book.xlsx': the file is not a valid spreadsheet: ODS content.xml is missing"},
      {"book.ods", zip_pkg, "We can't import 'book.ods': the file is not a valid spreadsheet: missing or invalid ODS mimetype"},
      {"book.xlsb", zip_pkg,
       "We can't import 'book.xlsb': the file is not a valid spreadsheet: XLSB: invalid package metadata root"},
      {"legacy.csv", cfb({"Workbook"}),
       "We can't open 'legacy.csv': the file is not a valid spreadsheet: XLS: empty Workbook stream"},
      {"doc.xls", cfb({"WordDocument"}),
       "'doc.xls' is a legacy binary file but not a workbook (no workbook stream). Tallymor can't open it."},
      {"locked.xlsx", cfb({"EncryptionInfo", "EncryptedPackage"}),
       "We can't open 'locked.xlsx': the encrypted file is damaged (truncated EncryptionInfo)."},
      {"picture.csv", "\x89PNG\r\n\x1A\n" + std::string(40, '\0'),
       "We can't open 'picture.csv': it is neither a workbook nor a text file that Tallymor can read."},
      {"noise", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F", 10),
       "We can't open 'noise': it is neither a workbook nor a text file that Tallymor can read."},
      {"book.json", "{\"sheets\": ", "not a Tallymor JSON workbook: "},
      {"noext", "a;b\nc;d\n", ""},
      {"page.html", "<table><tr><td>1</td></tr></table>", ""},
      {"empty.csv", "", ""},
      {"x.txt", "a,b\tc\n", ""},
  };
  for (const auto& c : cases) {
    // None of the cases that open needs a password, so giving one must neither fail nor add a
    // warning.
    auto r = engine::io::open_bytes_with_password(c.path, c.bytes, "ignored password");
    if (c.failure.empty()) {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().text();
      EXPECT_EQ(r->reader, c.reader) << c.path;
      EXPECT_TRUE(r->report.warnings.empty());
    } else {
      ASSERT_FALSE(r.has_value()) << c.path;
      // Only the beginning is compared, because the JSON message goes on with details of the parse
      // error.
      EXPECT_TRUE(r.error().text().starts_with(c.failure)) << c.path << ": " << r.error().text();
    }
  }
}

// A flat OpenDocument spreadsheet is told by its content, whatever its name, and read
// as the package's content is, not as lines of XML text.
TEST(OpenDispatch, FlatOpenDocumentByContent) {
  const std::string flat =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"Costs\"><table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"12.5\"><text:p>12.5</text:p></table:table-cell><table:table-cell><text:p>label</text:p>"
      "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>";
  // The three names would suggest different readers, yet the result has to be the same for all of
  // them.
  for (const char* path : {"costs.fods", "costs.xml", "costs.csv"}) {
    auto r = engine::io::open_plain(path, flat);
    ASSERT_TRUE(r.has_value()) << path << ": " << r.error().text();
    EXPECT_EQ(r->reader, engine::io::Reader::Ods) << path;
    ASSERT_EQ(r->workbook.sheets.size(), 1u);
    EXPECT_EQ(r->workbook.sheets[0]->name, "Costs");
    EXPECT_EQ(r->workbook.sheets[0]->value({0, 0}), core::value::Value(12.5));
    EXPECT_EQ(r->workbook.sheets[0]->value({0, 1}), core::value::Value("label"));
    // Exactly two stored cells shows that the markup was read as a table; text lines would have
    // filled other cells.
    EXPECT_EQ(r->workbook.sheets[0]->cells.len(), 2u);
    ASSERT_FALSE(r->report.warnings.empty());
    EXPECT_TRUE(r->report.warnings[0].starts_with("ODS data-only import")) << path;
  }
  // A flat text document stays text.
  std::string text_doc = flat;
  // The first match is in the mimetype attribute, so only its ending changes to "text". The body
  // still contains a spreadsheet element, which shows that the declared type decides.
  text_doc.replace(text_doc.find("spreadsheet\">"), 11, "text");
  auto t = engine::io::open_plain("letter.fodt", text_doc);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->reader, engine::io::Reader::Text);
}

TEST(OpenDispatch, DelimitedTextAndJson) {
  auto semi = engine::io::open_plain("/tmp/Sales:Q1?.csv", "a;b\n1;2\n");
  ASSERT_TRUE(semi);
  // The separator found in the text is remembered in the workbook, so that saving as .csv writes
  // semicolons again, now with CRLF line ends.
  EXPECT_EQ(semi->workbook.csv_delimiter, std::optional<std::uint8_t>(';'));
  EXPECT_EQ(semi->workbook.sheets[0]->name, "SalesQ1");
  EXPECT_EQ(engine::io::save_bytes(semi->workbook, "out.csv"), "a;b\r\n1;2\r\n");

  auto tabs = engine::io::open_plain("data.TXT", "a,b\tc\n");
  ASSERT_TRUE(tabs);
  // Tab-separated text leaves no remembered separator. The export then falls back to the comma,
  // and the field "a,b" needs quotes to stay one field.
  EXPECT_EQ(tabs->workbook.csv_delimiter, std::nullopt);
  EXPECT_EQ(tabs->workbook.sheets[0]->name, "data");
  EXPECT_EQ(engine::io::save_bytes(tabs->workbook, "out.csv"), "\"a,b\",c\r\n");

  // The lambda is called on the spot to write a workbook with no sheets at all. Opening it must
  // add one, as the rest of the engine reaches for a first sheet.
  auto empty_json = engine::io::open_plain("e.json", *model::workbook_file::write([] {
    auto wb = model::workbook::Workbook::create();
    wb.sheets.clear();
    return wb;
  }()));
  ASSERT_TRUE(empty_json) << empty_json.error().text();
  EXPECT_EQ(empty_json->reader, engine::io::Reader::Json);
  ASSERT_EQ(empty_json->workbook.sheets.size(), 1u);
  EXPECT_EQ(empty_json->workbook.sheets[0]->name, "Sheet1");
}

// A small file can list many sheets, or many sheets sharing one part of many cells: every
// reader refuses a workbook past the same limits, in the same words.
TEST(OpenDispatch, EveryReaderKeepsTheSameLimits) {
  // All sheet entries point to the same relationship, so one stored part counts once for each
  // sheet. The cells have no reference of their own and take the next column in turn.
  auto xlsx_book = [](std::size_t sheets, std::uint32_t cells_per_sheet) {
    std::string list;
    for (std::size_t i = 0; i < sheets; ++i) list += "<sheet name=\"S\" r:id=\"rId1\"/>";
    std::string row = "<row r=\"1\">";
    for (std::uint32_t c = 0; c < cells_per_sheet; ++c) row += "<c><v>1</v></c>";
    row += "</row>";
    xlsx::package::ZipOut z;
    (void)z.add("_rels/.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
                "</Relationships>");
    (void)z.add("xl/workbook.xml", "<workbook><sheets>" + list + "</sheets></workbook>");
    (void)z.add("xl/_rels/workbook.xml.rels",
                "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "</Relationships>");
    (void)z.add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + row + "</sheetData></worksheet>");
    auto bytes = *std::move(z).finish();
    return std::string(bytes.begin(), bytes.end());
  };
  // A new workbook already has one sheet, so the loop adds one fewer than asked for.
  auto json_book = [](std::size_t sheets) {
    auto wb = model::workbook::Workbook::create();
    for (std::size_t i = 1; i < sheets; ++i) wb.add_sheet(model::sheet::Sheet::create("S" + std::to_string(i)));
    return *model::workbook_file::write(wb);
  };
  const std::string sheets = "the file is too large: the workbook has more than 4,096 sheets";
  const std::string cells = "the file is too large: the workbook has more than 16,777,216 cells";
  struct Case {
    std::string path;
    std::string bytes;
    std::string message;  // empty: opens
  };
  // 1,024 sheets of 16,384 cells would come to exactly 16,777,216, so the 1,025th is the first to
  // pass the limit. The last case has exactly 4,096 sheets and must open, since the limit itself
  // is allowed.
  const Case cases[] = {
      {"many.json", json_book(4'097), sheets},
      {"many.xlsx", xlsx_book(4'097, 1), sheets},
      // 1,025 sheets of 16,384 cells each: 16,793,600 cells from a file of a few kilobytes.
      {"cells.xlsx", xlsx_book(1'025, 16'384), cells},
      {"most.json", json_book(4'096), ""},
  };
  for (const auto& c : cases) {
    auto r = engine::io::open_plain(c.path, c.bytes);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().text();
      EXPECT_EQ(r->workbook.sheets.size(), 4'096u);
      continue;
    }
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().text(), "We can't open '" + c.path + "': " + c.message);
  }
}

// The export's cell texts are what the cells show, whatever the kind and format.
TEST(SaveBytes, DelimitedTextShowsWhatTheCellsShow) {
  using core::value::Value;
  auto wb = model::workbook::Workbook::create();
  // Derives a style from the default one with only the number format changed and returns its id,
  // which the cell then refers to.
  auto fmt = [&](std::string_view code) {
    return wb.styles.derive(0, [&](auto& st) { st.num_fmt = model::style::NumFmt::create(code); });
  };
  const struct {
    Value v;
    const char* format;  // none: General
  } cases[] = {
      {Value(1234.5), nullptr},
      {Value(-0.000123456789), nullptr},
      {Value(1e20), nullptr},
      {Value(0.1 + 0.2), nullptr},
      {Value(123456789012345678.0), nullptr},
      {Value(3.14159), "0.00"},
      {Value(5.0), "*x0"},
      {Value("text, with a comma"), nullptr},
      {Value("text"), "@"},
      {Value("text"), "0;0;0;\"[\"@\"]\""},
      {Value(2.5), "General;General;General;\"<\"@"},
      {Value(true), nullptr},
      {Value(core::value::CellError::Div0), nullptr},
      {Value(45000.25), "m/d/yyyy h:mm"},
      {Value(0.0), nullptr},
  };
  auto* sheet = wb.sheet_mut(0);
  std::uint32_t row = 0;
  // Values go down column B, so a case's position in the table is its row in the sheet. Style 0
  // stands for no format given.
  for (const auto& c : cases)
    sheet->set_cell({row++, 1}, model::cell::Cell(c.v, {}, c.format ? fmt(c.format) : 0));
  sheet->set_cell({0, 4}, model::cell::Cell(Value(1.0)));
  // Spilled values are kept apart from the sheet's cells, so an export that walked the cells alone
  // would lose them.
  sheet->spill_values[{0, 3}] = Value(7.0);
  sheet->spill_values[{1, 3}] = Value("spilled");
  auto got = engine::io::sheet_csv(wb, 0, ',');
  ASSERT_TRUE(got.has_value());
  // The expected text is built the slow way, by asking the display code for each cell's text. Any
  // shortcut in the export has to agree with it byte for byte.
  auto want = xlsx::csv::write_csv(*sheet, ',', [&](std::uint32_t r, std::uint32_t col, std::string& out) {
    out += engine::display::value_text(wb, *sheet, r, col);
  });
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(*got, *want);
  // Column A is empty and does not appear: the text starts at the first used column, B. Rows are
  // filled up to the last used one, E, so the second row ends with a comma.
  EXPECT_TRUE(got->starts_with("1234.5,,7,1\r\n-0.000123456789,,spilled,\r\n")) << *got;
}

// The tab inside the value tells the two text formats apart: it needs no quotes in .csv but does
// in .tsv. A name with no extension is saved as a zip package like .xlsx.
TEST(SaveBytes, ByExtension) {
  auto wb = model::workbook::Workbook::create();
  wb.sheet_mut(0)->set_value({0, 0}, core::value::Value("a\tb"));
  struct Case {
    const char* path;
    std::string want;  // starts with
    bool fails = false;
  };
  const Case cases[] = {
      {"x.xls", "The 97-2003 binary format (.xls) is supported for import only.", true},
      {"x.xlsb", "XLSB is supported for data import only. Save as .xlsx or another supported export format.", true},
      {"x.ods", "ODS is supported for data import only. Save as .xlsx or another supported export format.", true},
      {"x.xlsx", "PK\x03\x04"},
      {"x.xlsm", "PK\x03\x04"},
      {"noext", "PK\x03\x04"},
      {"x.csv", "a\tb\r\n"},
      {"x.tsv", "\"a\tb\"\r\n"},
      {"x.json", "{\n  \""},
      {"x.html", "<"},
  };
  for (const auto& c : cases) {
    auto r = engine::io::save_bytes(wb, c.path);
    ASSERT_EQ(r.has_value(), !c.fails) << c.path;
    // Bytes or error text end up in the same string, so one prefix check serves both outcomes.
    std::string got = r ? *r : r.error().text();
    EXPECT_TRUE(got.starts_with(c.want)) << c.path << ": " << got.substr(0, 80);
  }
  // An active sheet index past the last sheet must not be followed; the export succeeds with empty
  // text.
  wb.active_sheet = 7;
  EXPECT_EQ(engine::io::save_bytes(wb, "x.csv"), "");
}

}  // namespace io_test
