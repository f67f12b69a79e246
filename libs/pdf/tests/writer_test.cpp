// The file writer's exact bytes and its byte rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdf/pdf.h"

namespace writer_test {
namespace {

using namespace std::string_literals;

// A file of the given object bodies (1 to N − 1) with its table and trailer, written out by hand.
std::string file_of(const std::vector<std::string>& bodies) {
  // The second line is a comment of four bytes above 127, the PDF convention for marking a file as
  // binary. The header takes 15 bytes, so object 1 starts at offset 15.
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended, so the offset is that of the first digit of its number,
    // which is where a table entry has to point.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count is one more than the bodies because entry 0, the head of the free list, is listed
  // too. Five bodies give "0 6".
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    std::string digits = std::to_string(off);
    // Every entry is exactly 20 bytes with its line end, so readers can index the table: offset 15
    // becomes "0000000015". An offset must not exceed ten digits, since the subtraction is
    // unsigned.
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  // The catalog is fixed as object 1 and the info dictionary as object 3, so the bodies passed in
  // must keep that order.
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A content stream's object body: its bytes compressed.
std::string content_stream(const std::string& content) {
  // The expected bytes come from the library's own compressor, so a test pins the object around
  // them and this second argument, not the compressed form itself. Pictures pass 6 instead of 5,
  // and a mismatch with the writer breaks the byte comparison.
  const std::string z = pdf::flate(content, 5);
  return "<< /Length " + std::to_string(z.size()) + " /Filter /FlateDecode >>\nstream\n" + z + "\nendstream";
}

// A picture's object body: predicted rows, compressed.
std::string image_stream(const std::string& head, const std::string& samples, std::uint32_t w, std::uint32_t colors) {
  // The row count is fixed at 1, so this helper only fits pictures one pixel high.
  const std::string z = pdf::flate(pdf::png_predict(samples, w, 1, colors), 6);
  return head + " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " + std::to_string(colors) +
         " /BitsPerComponent 8 /Columns " + std::to_string(w) + " >> /Length " + std::to_string(z.size()) +
         " >>\nstream\n" + z + "\nendstream";
}

// Finishing without any page still gives a valid file: one page of 612 by 792 is supplied, with an
// empty content stream of its own.
TEST(PdfWriter, EmptyDocumentIsOneBlankLetterPage) {
  const std::string bytes = pdf::PdfDoc().finish();
  EXPECT_EQ(bytes, file_of({
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
                       "<< /Producer (Tallymor PDF) /Creator (Tallymor) >>",
                       content_stream(""),
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /ProcSet [/PDF /Text "
                       "/ImageB /ImageC] /Font << >> >> /Contents 4 0 R >>",
                   }));
}

TEST(PdfWriter, InfoTextsAndFontsAndSavesLeftOpen) {
  pdf::PdfDoc doc;
  // Covers each way a character can come out: parentheses and the backslash are escaped, the euro
  // sign becomes octal 200 (byte 128), and the line break becomes a question mark.
  doc.info.title = "a(b)\\c\xE2\x82\xAC\nz";
  doc.info.author = "Ann";
  doc.info.creator = "Me";
  pdf::Page& first = doc.add_page(200, 100);
  // Neither save is restored here. Finishing appends one Q for each level still open, so the
  // page's stream becomes q, q, Q, Q.
  first.save();
  first.save();
  pdf::Page& second = doc.add_page(300, 400);
  // Positions count down from the top while PDF counts up from the bottom, so y 20 on a page 400
  // high is written as 380. Font 5 is named F6, one above its index.
  second.text(pdf::Font{5}, {}, "Hi", 10, 20, 12);
  EXPECT_EQ(first.depth, 2u);  // the first page is still reachable after the second was added
  const std::string bytes = std::move(doc).finish();
  const std::string text = "BT\n0 0 0 rg\n/F6 12 Tf\n1 0 0 1 10 380 Tm\n(Hi) Tj\nET\n";
  // Objects 1 to 3 are fixed, then come the fonts used (4), then each page as content and page
  // object: 5 and 6, 7 and 8. Both pages list the font although only the second draws text.
  EXPECT_EQ(bytes, file_of({
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [6 0 R 8 0 R] /Count 2 >>",
                       "<< /Producer (Tallymor PDF) /Creator (Me) /Title (a\\(b\\)\\\\c\\200?z) /Author (Ann) >>",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>",
                       content_stream("q\nq\nQ\nQ\n"),
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /ProcSet [/PDF /Text "
                       "/ImageB /ImageC] /Font << /F6 4 0 R >> >> /Contents 5 0 R >>",
                       content_stream(text),
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << /ProcSet [/PDF /Text "
                       "/ImageB /ImageC] /Font << /F6 4 0 R >> >> /Contents 7 0 R >>",
                   }));
}

TEST(PdfWriter, TitlesOutsideWinAnsiAreUtf16) {
  pdf::PdfDoc doc;
  doc.info.title = "Отчёт 😀";
  const std::string bytes = std::move(doc).finish();
  // The string is big-endian UTF-16 in hex behind the mark FEFF. The emoji U+1F600 lies above FFFF
  // and takes the surrogate pair D83D DE00. A line break alone, as in the title of the test
  // before, does not switch to this form.
  EXPECT_NE(bytes.find("/Title <FEFF041E04420447045104420020D83DDE00>"), std::string::npos);
}

TEST(PdfWriter, PredictorAndFlate) {
  // Rows of a horizontal ramp take Sub, rows equal to the one above take Up, a first row of
  // noise stays as it is.
  const std::string ramp = {1, 2, 3, 4, 5, 6}, same = ramp, noise = {9, 0, 9, 0, 9, 0};
  // Each output row is a filter tag followed by its bytes, so two rows of 6 become 14 bytes. Tag 1
  // (Sub) turns 1 2 3 4 5 6 into six ones, and tag 2 (Up) turns the repeated row into zeros.
  EXPECT_EQ(pdf::png_predict(ramp + same, 6, 2, 1), std::string({1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0}));
  // With three colours Sub subtracts the byte three back, which would give 9 0 9 247 9 247 and
  // gain nothing, so the tag is 0.
  EXPECT_EQ(pdf::png_predict(noise, 2, 1, 3)[0], 0);
  EXPECT_TRUE(pdf::png_predict("abc", 2, 1, 3).empty());  // too few samples
  const std::string text(10'000, 'q');
  const std::string z = pdf::flate(text);
  EXPECT_LT(z.size(), 100u);
  EXPECT_EQ(z.substr(0, 1), "\x78");  // a zlib stream
}

TEST(PdfWriter, PicturesGetImageThenSoftMask) {
  pdf::PdfDoc doc;
  pdf::Page& p = doc.add_page(100, 100);
  const std::vector<std::uint8_t> opaque = {1, 2, 3, 255};
  const std::vector<std::uint8_t> clear = {9, 9, 9, 0, 9, 9, 9, 255};
  p.image_rgba(opaque, 1, 1, 0, 0, 10, 10);
  p.image_rgba(clear, 2, 1, 10, 20, 30, 40);
  ASSERT_EQ(p.images, (std::vector<std::size_t>{0, 1}));
  // An image whose pixels all have alpha 255 carries no alpha, and therefore no mask object. A
  // single pixel below that is enough to need one.
  EXPECT_FALSE(doc.images()[0].alpha);
  ASSERT_TRUE(doc.images()[1].alpha);
  // The matrix places the lower-left corner, so y is page height minus top minus height: 100 - 0 -
  // 10 = 90 and 100 - 20 - 40 = 40. Resource names count from 1, the indices in `images` from 0.
  EXPECT_EQ(p.content, "q 10 0 0 10 0 90 cm /Im1 Do Q\nq 30 0 0 40 10 40 cm /Im2 Do Q\n");
  // Copied first because `p` refers into the document, which the next line gives up.
  const std::string content = p.content;
  const std::string bytes = std::move(doc).finish();
  // The mask directly follows its picture as object 6, which moves the content to 7 and the page
  // to 8. Its samples need the s suffix, as a plain literal would end at the zero byte.
  EXPECT_EQ(bytes, file_of({
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [8 0 R] /Count 1 >>",
                       "<< /Producer (Tallymor PDF) /Creator (Tallymor) >>",
                       image_stream("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8",
                                    "\x01\x02\x03", 1, 3),
                       image_stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                                    "/BitsPerComponent 8 /SMask 6 0 R",
                                    "\x09\x09\x09\x09\x09\x09", 2, 3),
                       image_stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8",
                                    "\x00\xFF"s, 2, 1),
                       content_stream(content),
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ProcSet [/PDF /Text "
                       "/ImageB /ImageC] /Font << >> /XObject << /Im1 4 0 R /Im2 5 0 R >> >> /Contents 7 0 R >>",
                   }));
}

// Pages showing the same pixels point at one image object; pixels that differ in any
// sample, in alpha or in shape get their own.
TEST(PdfWriter, PicturesAreSharedAcrossPages) {
  using Px = std::vector<std::uint8_t>;
  const Px red2 = {255, 0, 0, 255, 255, 0, 0, 255};
  struct Case {
    const char* name;
    Px second;
    std::uint32_t w, h;
    bool shared;
  };
  // Only the first w * h * 4 bytes count, 8 here, so the four extra bytes of the longer buffer
  // make no difference. The last case has identical bytes and differs only in width and height.
  const Case cases[] = {
      {"same pixels", red2, 2, 1, true},
      {"same pixels, longer buffer", {255, 0, 0, 255, 255, 0, 0, 255, 7, 7, 7, 7}, 2, 1, true},
      {"one sample differs", {255, 0, 0, 255, 255, 0, 1, 255}, 2, 1, false},
      {"alpha differs", {255, 0, 0, 255, 255, 0, 0, 254}, 2, 1, false},
      {"other shape", red2, 1, 2, false},
  };
  for (const auto& c : cases) {
    pdf::PdfDoc doc;
    pdf::Page& one = doc.add_page(100, 100);
    one.image_rgba(red2, 2, 1, 0, 0, 10, 10);
    one.image_rgba(red2, 2, 1, 20, 0, 10, 10);  // twice on one page: one resource
    pdf::Page& two = doc.add_page(100, 100);
    two.image_rgba(c.second, c.w, c.h, 0, 0, 10, 10);
    EXPECT_EQ(one.images, std::vector<std::size_t>{0}) << c.name;
    EXPECT_EQ(doc.images().size(), c.shared ? 1u : 2u) << c.name;
    EXPECT_EQ(two.content, c.shared ? "q 10 0 0 10 0 90 cm /Im1 Do Q\n" : "q 10 0 0 10 0 90 cm /Im2 Do Q\n") << c.name;
    const std::string bytes = std::move(doc).finish();
    std::size_t objects = 0;
    // Soft masks are image objects too, so this counts them along with the pictures. Stepping one
    // past each match keeps the search from finding it again.
    for (std::size_t at = 0; (at = bytes.find("/Subtype /Image", at)) != std::string::npos; ++at) ++objects;
    // Byte 7 is the second pixel's alpha. At 254 the second picture also needs a mask, making two
    // pictures and one mask.
    EXPECT_EQ(objects, c.shared ? 1u : (c.second[7] == 255 ? 2u : 3u)) << c.name;
    // The first page writes the picture (object 4) before its content (5) and page (6).
    EXPECT_NE(bytes.find("/XObject << /Im1 4 0 R >> >> /Contents 5 0 R"), std::string::npos) << c.name;
    if (c.shared) {
      EXPECT_NE(bytes.find("/XObject << /Im1 4 0 R >> >> /Contents 7 0 R"), std::string::npos) << c.name;
    }
  }
}

// A shared picture costs the budget once; drawing it again costs only its operation.
TEST(PdfWriter, SharedPictureIsChargedOnce) {
  const std::vector<std::uint8_t> big(std::size_t(100) * 100 * 4, 200);
  // The picture is 40,000 bytes, leaving 2,000 for twenty short drawing operations. Charging it
  // even twice would overrun the budget.
  pdf::PdfDoc doc(100 * 100 * 4 + 2'000);
  for (int i = 0; i < 20; ++i) doc.add_page(100, 100).image_rgba(big, 100, 100, 0, 0, 50, 50);
  EXPECT_FALSE(doc.over_budget());
  EXPECT_EQ(doc.images().size(), 1u);
  EXPECT_EQ(doc.pages().back().images, std::vector<std::size_t>{0});
}

TEST(PdfWriter, PageSizesAreSanitised) {
  struct Case {
    double w, h;
    float want_w, want_h;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Each side is treated on its own: finite values are clamped to 3 through 14400, while NaN and
  // infinities fall back to the default for that side, 612 or 792.
  const Case cases[] = {{2, 20000, 3, 14400}, {nan, 500, 612, 500}, {300, -inf, 300, 792}, {-5, 3, 3, 3}};
  for (const auto& c : cases) {
    pdf::PdfDoc doc;
    const pdf::Page& p = doc.add_page(c.w, c.h);
    EXPECT_EQ(p.width, c.want_w);
    EXPECT_EQ(p.height, c.want_h);
  }
  pdf::PdfDoc doc;
  doc.add_page(2, 20000);
  EXPECT_NE(std::move(doc).finish().find("/MediaBox [0 0 3 14400]"), std::string::npos);
}

TEST(PdfWriter, NumberText) {
  struct Case {
    double v;
    std::string_view text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Numbers get at most three decimals without trailing zeros or an exponent, which PDF does not
  // allow. Ties round away from zero, a result of zero loses its minus sign, finite values are
  // clamped to ten million either way, and non-finite ones become 0.
  const Case cases[] = {
      {612, "612"},        {0.5, "0.5"},          {128.0 / 255, "0.502"}, {0.00001, "0"},   {20'000'000, "10000000"},
      {-20'000'000, "-10000000"}, {-0.0, "0"},    {-0.0001, "0"},        {nan, "0"},       {inf, "0"},
      {-1.5, "-1.5"},      {1.0 / 3, "0.333"},    {0.0005, "0.001"},     {-0.0005, "-0.001"}, {841.89, "841.89"},
      {595.28, "595.28"},  {160.0 / 255, "0.627"}, {12345.678, "12345.678"}, {1e-300, "0"}, {99.9996, "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::n(c.v), c.text) << c.v;
}

TEST(PdfWriter, WinAnsiAndLiteralStrings) {
  struct Case {
    char32_t c;
    std::uint8_t byte;
    bool has;
  };
  // Byte 63 is both the real question mark and the substitute for what cannot be encoded, so only
  // the second function tells them apart. A tab counts as encodable and becomes a space.
  const Case cases[] = {
      {U'A', 65, true},    {U'~', 126, true},   {U'\t', 32, true},   {U'\n', 63, false}, {127, 63, false},
      {U'\u00A0', 160, true}, {U'ÿ', 255, true}, {U'€', 128, true},   {U'Œ', 140, true},   {U'Ž', 142, true},
      {U'‘', 145, true},   {U'—', 151, true},   {U'Ÿ', 159, true},    {0x81, 63, false},   {U'Ā', 63, false},
      {U'Ж', 63, false},   {U'中', 63, false},  {0x1F600, 63, false}, {U'?', 63, true},    {0xFFFD, 63, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(pdf::win_ansi(c.c), c.byte) << std::uint32_t(c.c);
    EXPECT_EQ(pdf::win_ansi_has(c.c), c.has) << std::uint32_t(c.c);
  }
  EXPECT_EQ(pdf::pdf_string(""), "()");
  EXPECT_EQ(pdf::pdf_string("a(b)\\"), "(a\\(b\\)\\\\)");
  EXPECT_EQ(pdf::pdf_string("\xE2\x82\xAC é\n"), "(\\200 \\351?)");
  // Each malformed byte gives one question mark. The expected literal is split because two
  // question marks and a closing parenthesis together form a trigraph.
  EXPECT_EQ(pdf::pdf_string("\xFF\xC3"), "(?" "?)");  // malformed bytes
}

TEST(PdfWriter, RunLength) {
  struct Case {
    std::string in, out;
  };
  // A length byte up to 127 is followed by that many plus one literal bytes, one above 128 repeats
  // the next byte 257 minus itself times, and 128 ends the data. So 300 equal bytes become 128 +
  // 128 + 44, the last with D5 (213). Literals are split where a hex escape would swallow a
  // following a, b or c.
  const Case cases[] = {
      {"", "\x80"},
      {"a", "\x00" "a\x80"s},
      {"aaab", "\xFE" "a\x00" "b\x80"s},
      {"abab", "\x03" "abab\x80"},
      {std::string(300, 'z'), "\x81z\x81z\xD5z\x80"},
      {"aa", "\xFF" "a\x80"},
      {"abbc", "\x03" "abbc\x80"},            // a pair inside a literal stays in it
      {"abccc", "\x01" "ab\xFE" "c\x80"},    // three equal bytes end the literal
      {"ab" + std::string(2, 'c'), "\x03" "abcc\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::run_length(c.in), c.out) << c.in;
  std::string literal;
  // No two neighbours are equal, so this is one literal longer than the limit of 128: it must
  // split into 128 bytes behind 7F and 2 behind 01.
  for (int i = 0; i < 130; ++i) literal += static_cast<char>(i);
  std::string want = "\x7F" + literal.substr(0, 128) + "\x01" + literal.substr(128) + "\x80";
  EXPECT_EQ(pdf::run_length(literal), want);
}

TEST(PdfWriter, XrefOffsetsPointAtObjects) {
  pdf::PdfDoc doc;
  // A different font on each page forces three separate font objects.
  for (int i = 0; i < 3; ++i) doc.add_page(612, 792).text(pdf::Font{std::uint8_t(i)}, {}, "x", 1, 2, 3);
  const std::string bytes = std::move(doc).finish();
  const std::size_t start = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
  ASSERT_EQ(bytes.compare(start, 5, "xref\n"), 0);
  // Skips the "0 13" line under the keyword, leaving `pos` at the first entry. The count is read
  // from 7 bytes in, past "xref", its line end and "0 ".
  std::size_t pos = bytes.find('\n', start + 5) + 1;
  const std::size_t count = std::stoul(bytes.substr(start + 7));
  EXPECT_EQ(count, 13u);  // 3 fixed, 3 fonts, 3 pages of 2
  pos += 20;              // the free entry
  for (std::size_t obj = 1; obj < count; ++obj, pos += 20) {
    const std::string entry = bytes.substr(pos, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n");
    const std::size_t off = std::stoul(entry.substr(0, 10));
    // The 6 is the length of " 0 obj", so the whole object header is compared, not just its
    // number.
    EXPECT_EQ(bytes.compare(off, std::to_string(obj).size() + 6, std::to_string(obj) + " 0 obj"), 0) << obj;
  }
}

TEST(PdfWriter, DocumentBudgetDropsDrawingAndIsReported) {
  pdf::PdfDoc doc(100);
  pdf::Page& p = doc.add_page(100, 100);
  p.fill_rect({}, 0, 0, 10, 10);
  EXPECT_FALSE(doc.over_budget());
  const std::size_t before = p.content.size();
  for (int i = 0; i < 10; ++i) p.fill_rect({}, 0, 0, 10, 10);
  EXPECT_TRUE(doc.over_budget());
  EXPECT_LE(p.content.size(), 100u);
  // At least one more rectangle fitted before the limit was hit; the rest were left out and the
  // content stayed within 100 bytes.
  EXPECT_GT(p.content.size(), before);
  const std::vector<std::uint8_t> rgba(400, 7);
  p.image_rgba(rgba, 10, 10, 0, 0, 5, 5);  // 400 bytes do not fit either
  EXPECT_TRUE(p.images.empty());
  // Dropping a save would leave its later restore without a partner, so it goes through even when
  // the budget is spent.
  p.save();  // never dropped
  EXPECT_EQ(p.depth, 1u);
}

TEST(PdfWriter, UnencodableCharactersAreCounted) {
  pdf::PdfDoc doc;
  pdf::Page& p = doc.add_page(100, 100);
  p.text({}, {}, "Ahoj \xC4\x8D" "au, \xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD?", 1, 1, 10);  // č, При, 中, and a real "?"
  p.text({}, {}, "\xE2\x82\xAC \xC5\x92", 1, 1, 10);                                       // € Œ are encodable
  // One for č, three for the Cyrillic letters and one for 中. The typed question mark and the
  // second text add nothing.
  EXPECT_EQ(doc.unencodable(), 5u);
}

}  // namespace
}  // namespace writer_test
