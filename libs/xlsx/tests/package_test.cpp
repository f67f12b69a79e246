/*
 * Tests the package layer from both ends: archives are made in memory and opened with Package, and
 * the parts, names, relationships and errors that come back are compared with exact expectations.
 * Damaged or lying archives come from build(), which writes whatever its Raw entries claim, while
 * well-formed ones come from the ZipOut writer under test. The reader tests also follow
 * inflated(), the total charged against the package budget. The writer tests compare bytes, read
 * archives back and hand some to Python and unzip. One test bounds the peak memory of the whole
 * process, so tests running before it must stay modest.
 */
#include "xlsx/package.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using xlsx::IoError;
using xlsx::package::Limits;
using xlsx::package::Package;
using xlsx::package::ZipOut;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Allocates for the worst case, then trims to the length the compressor returns. The result is raw
// deflate without a zlib header, the form a ZIP entry of method 8 holds.
Bytes deflate_raw(const Bytes& in) {
  auto* c = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// One entry of a hand-made archive; sizes and checksum may lie.
struct Raw {
  std::string name;
  Bytes stored;  // the bytes after the local header
  std::uint16_t method = 8;
  std::uint32_t crc = 0;
  // The uncompressed size the headers will claim. There is no field for the compressed size:
  // build() takes that from stored.size().
  std::uint32_t size = 0;
  std::uint16_t flags = 0;
};

// Gives an entry whose size and checksum are true; tests then spoil one field at a time, so each
// failure has a single cause.
Raw deflated(std::string name, std::string_view content) {
  Bytes in = bytes_of(content);
  return {std::move(name), deflate_raw(in), 8, static_cast<std::uint32_t>(libdeflate_crc32(0, in.data(), in.size())),
          static_cast<std::uint32_t>(in.size())};
}

// Appends the low n bytes of v, lowest first: le(o, 0x0102, 2) pushes 02 and then 01. Higher bytes
// are dropped silently.
void le(Bytes& o, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes local headers and data straight to the output and gathers the central directory beside
// it, since the directory has to follow the last entry. The claimed values go into both headers
// alike, so a lie is consistent within the archive.
Bytes build(const std::vector<Raw>& entries, std::optional<std::uint16_t> forged_count = std::nullopt) {
  Bytes o, cd;
  for (const auto& e : entries) {
    // Must be taken before the local header is written: the directory record points at the
    // header's first byte, not at the data.
    std::size_t off = o.size();
    le(o, 0x04034b50, 4);
    le(o, 20, 2);
    le(o, e.flags, 2);
    le(o, e.method, 2);
    le(o, 0, 4);
    le(o, e.crc, 4);
    le(o, e.stored.size(), 4);
    le(o, e.size, 4);
    le(o, e.name.size(), 2);
    le(o, 0, 2);
    o.insert(o.end(), e.name.begin(), e.name.end());
    o.insert(o.end(), e.stored.begin(), e.stored.end());
    le(cd, 0x02014b50, 4);
    le(cd, 20, 2);
    le(cd, 20, 2);
    le(cd, e.flags, 2);
    le(cd, e.method, 2);
    le(cd, 0, 4);
    le(cd, e.crc, 4);
    le(cd, e.stored.size(), 4);
    le(cd, e.size, 4);
    le(cd, e.name.size(), 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0, 4);
    le(cd, off, 4);
    cd.insert(cd.end(), e.name.begin(), e.name.end());
  }
  std::size_t cd_off = o.size();
  o.insert(o.end(), cd.begin(), cd.end());
  // The end record is 22 bytes without a comment, and each directory record is 46 bytes plus the
  // name. TruncatedArchives counts back from the end with these numbers.
  le(o, 0x06054b50, 4);
  le(o, 0, 4);
  // Only the two entry counts are forged; the directory's size and offset stay true.
  le(o, forged_count.value_or(entries.size()), 2);
  le(o, forged_count.value_or(entries.size()), 2);
  le(o, cd.size(), 4);
  le(o, cd_off, 4);
  le(o, 0, 2);
  return o;
}

// Builds an archive with ZipOut. A low zip64_from makes small archives use the ZIP64 records that
// otherwise need sizes or offsets near 4 GiB.
Bytes zip_of(const std::vector<std::pair<std::string, std::string>>& parts, std::uint64_t zip64_from = 0xFFFFFFFF) {
  ZipOut z(zip64_from);
  for (const auto& [n, c] : parts) EXPECT_TRUE(z.add(n, c).has_value()) << n;
  // finish() is called on an rvalue, so the writer is spent afterwards.
  auto out = std::move(z).finish();
  EXPECT_TRUE(out.has_value());
  return out ? *out : Bytes{};
}

std::string read_text(Package& p, std::string_view name) {
  auto r = p.read_limited(name, 1 << 20);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  if (!r || !*r) return "<none>";
  return std::string((*r)->begin(), (*r)->end());
}

// A read that unexpectedly succeeds is recorded as a failure and yields a default IoError, so a
// loop over cases can go on to the next one.
IoError read_error(Package& p, std::string_view name, std::uint64_t cap = UINT64_MAX) {
  auto r = p.read_limited(name, cap);
  EXPECT_FALSE(r.has_value()) << name;
  return r ? IoError{} : r.error();
}

// A raw deflate stream of `mib` MiB of zeros in a few hundred bytes per MiB.
Bytes zero_bomb(int mib) {
  z_stream z{};
  // Window bits of -15 ask for raw deflate with the full 32 KiB window.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes zeros(1 << 20, 0), chunk(64 << 10);
  z.next_in = zeros.data();
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = chunk.data();
  z.avail_out = static_cast<uInt>(chunk.size());
  // A full flush ends on a byte boundary and forgets earlier data, so this piece can be repeated
  // any number of times and still decode. A plain block would leave loose bits at its end.
  deflate(&z, Z_FULL_FLUSH);
  Bytes one(chunk.begin(), chunk.begin() + (chunk.size() - z.avail_out));
  z.next_out = chunk.data();
  z.avail_out = static_cast<uInt>(chunk.size());
  // With the input used up, this emits only the final block that closes the stream.
  deflate(&z, Z_FINISH);
  Bytes tail(chunk.begin(), chunk.begin() + (chunk.size() - z.avail_out));
  deflateEnd(&z);
  Bytes out;
  // Each copy decodes to 1 MiB, so no more than that is ever compressed, whatever mib is.
  for (int i = 0; i < mib; ++i) out.insert(out.end(), one.begin(), one.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(PackageNames, NormalizeSplitResolve) {
  EXPECT_EQ(xlsx::package::normalize("//XL\\Styles.XML"), "xl/styles.xml");
  // The directory comes back without its leading slash; a bare file name has an empty directory.
  EXPECT_EQ(xlsx::package::split_dir("/xl/worksheets/sheet1.xml"),
            (std::pair<std::string_view, std::string_view>{"xl/worksheets", "sheet1.xml"}));
  EXPECT_EQ(xlsx::package::split_dir("book.xml"), (std::pair<std::string_view, std::string_view>{"", "book.xml"}));
  struct Case {
    const char* base;
    const char* target;
    const char* want;
  };
  // A leading slash starts from the package root, steps above the root stop there, and a fragment
  // is cut off. With "#frag" nothing but the base remains, hence "xl".
  const Case cases[] = {
      {"xl/worksheets", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
      {"xl", "/xl/styles.xml", "xl/styles.xml"},
      {"xl", "../../../a.xml", "a.xml"},
      {"xl", "sheet.xml#A1", "xl/sheet.xml"},
      {"xl", ".\\a//b.xml", "xl/a/b.xml"},
      {"xl", "#frag", "xl"},
      {"", "x/./y.xml", "x/y.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::package::resolve(c.base, c.target), c.want) << c.target;
}

TEST(PackageRead, LookupAndDuplicates) {
  // The first two names differ only in case and so collide once normalized; the entry that comes
  // first must win under either spelling.
  Bytes z = build({deflated("xl/Styles.xml", "first"), deflated("XL/styles.xml", "second"),
                   deflated("xl/workbook.xml", "wb"), deflated("../evil.xml", "x")});
  auto p = Package::open(z);
  ASSERT_TRUE(p.has_value()) << p.error().display();
  EXPECT_EQ(read_text(*p, "XL/styles.xml"), "first");
  EXPECT_EQ(read_text(*p, "xl/Styles.xml"), "first");
  for (auto n : {"/xl/workbook.xml", "XL/WORKBOOK.XML", "xl\\workbook.xml"}) EXPECT_TRUE(p->has(n)) << n;
  // An entry named above the root is held only by its name: no relationship reaches it.
  EXPECT_EQ(xlsx::package::resolve("xl", "../../evil.xml"), "evil.xml");
  // The entry keeps its name "../evil.xml", while the relationship target is clamped to
  // "evil.xml", so the two never meet.
  EXPECT_FALSE(p->has("evil.xml"));
  // An absent part is an empty optional rather than an error, and asking for it must cost nothing.
  std::uint64_t before = p->inflated();
  auto none = p->read_limited("nothing.xml", 100);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(p->inflated(), before);
}

TEST(PackageRead, CraftedFailures) {
  Raw claims = deflated("big.xml", "tiny");
  // One byte over 512 MiB. The claim alone gets the part refused, although its data is tiny and
  // the caller's cap is unlimited.
  claims.size = 536870913;
  Raw lies = deflated("lies.xml", std::string(5000, 'a'));
  // Claims 10 bytes for 5,000. The claim passes the cap of 1,000, so the limit has to be enforced
  // on the bytes that really come out.
  lies.size = 10;
  Raw crc = deflated("crc.xml", "content");
  crc.crc ^= 1;
  // The low three bits of 0xFF announce a final block of the reserved type 3, so decoding fails at
  // once.
  Raw junk{"junk.xml", {0xFF, 0xFF, 0xFF, 0xFF}, 8, 0, 4};
  Raw enc = deflated("enc.xml", "x");
  // Bit 0 of the flags marks an encrypted entry.
  enc.flags = 1;
  Raw bz = deflated("bz.xml", "x");
  bz.method = 12;
  Bytes z = build({claims, lies, crc, junk, enc, bz});
  auto p = Package::open(z);
  ASSERT_TRUE(p.has_value());
  struct Case {
    const char* name;
    std::uint64_t cap;
    IoError want;
  };
  const Case cases[] = {
      {"big.xml", UINT64_MAX, IoError::too_large("big.xml expands to 536870913 bytes")},
      {"lies.xml", 1000, IoError::too_large("lies.xml expands to more than 1000 bytes")},
      {"crc.xml", UINT64_MAX, IoError::zip("crc.xml: checksum mismatch")},
      {"junk.xml", UINT64_MAX, IoError::zip("junk.xml: invalid deflate data")},
      {"enc.xml", UINT64_MAX, IoError::zip("enc.xml: encrypted entries are not supported")},
      {"bz.xml", UINT64_MAX, IoError::zip("bz.xml: compression method 12 is not supported")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(*p, c.name, c.cap), c.want) << c.name;
  // Failed reads are not charged, even those that failed only after inflating.
  EXPECT_EQ(p->inflated(), 0u);
  // A size that lies low but stays under the cap is still read whole.
  EXPECT_EQ(read_text(*p, "lies.xml"), std::string(5000, 'a'));
}

// Parts of tens of megabytes are checked and laid out in pieces side by side: the
// bytes and the checksum verdict must be those of one pass.
TEST(PackageRead, LargePartsCheckedWhole) {
  std::string big;
  for (int i = 0; big.size() < (64u << 20) + 4321; ++i) big += "<row r=\"" + std::to_string(i) + "\"/>";
  Raw good = deflated("good.xml", big);
  // Both entries carry the same data, so the checksum is the sole reason for the second to fail.
  Raw bad = good;
  bad.name = "bad.xml";
  // Flips the top bit of the checksum, leaving the other 31 right.
  bad.crc ^= 0x80000000u;
  Bytes z = build({good, bad});
  auto p = Package::open(z);
  ASSERT_TRUE(p.has_value());
  {
    // Compared in place: a later test bounds the process's peak memory.
    auto back = p->read_limited("good.xml", 128u << 20);
    // Two layers: the read succeeded, and the part exists.
    ASSERT_TRUE(back && *back);
    EXPECT_TRUE(std::equal((*back)->begin(), (*back)->end(), big.begin(), big.end()));
  }
  EXPECT_EQ(read_error(*p, "bad.xml", UINT64_MAX), IoError::zip("bad.xml: checksum mismatch"));
}

TEST(PackageRead, EntryCountLimit) {
  // A forged count is refused before the directory is read.
  Bytes forged = build({deflated("a", "b")}, 0xFFFF);
  auto p = Package::open(forged, Limits{.max_entries = 1000});
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), IoError::too_large("65535 zip entries"));
  // Under the default limit 65,535 passes the count check, and the directory, which holds a single
  // record, is then found malformed. The kind of error shows which check spoke.
  EXPECT_EQ(Package::open(forged).error().kind, IoError::Kind::Zip);

  // One entry more than the default limit allows, and too many for a 16-bit count, so the true
  // number must come from the ZIP64 records.
  ZipOut w;
  for (int i = 0; i < 200'001; ++i) ASSERT_TRUE(w.add("p" + std::to_string(i), "").has_value());
  Bytes all = *std::move(w).finish();
  auto over = Package::open(all);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), IoError::too_large("200001 zip entries"));
  auto ok = Package::open(all, Limits{.max_entries = 200'001});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->entry_count(), 200'001u);
  EXPECT_EQ(read_text(*ok, "p200000"), "");
}

TEST(PackageRead, TruncatedArchives) {
  Bytes z = zip_of({{"a.xml", "<a/>"}, {"b.xml", std::string(3000, 'b')}});
  // Cuts before anything, inside the first header, in the middle, and one byte short, which
  // damages only the end record.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, z.size() / 2, z.size() - 1}) {
    Bytes t(z.begin(), z.begin() + cut);
    auto p = Package::open(t);
    ASSERT_FALSE(p.has_value()) << cut;
    EXPECT_EQ(p.error().kind, IoError::Kind::Zip);
  }
  // Entry data cut short while the directory is intact.
  Raw r = deflated("c.xml", std::string(3000, 'c'));
  Bytes b = build({r});
  // Claim more compressed bytes than the archive holds.
  std::size_t cd = b.size() - 22 - 46 - r.name.size();
  // Offset 20 of a directory record is the compressed size. Setting its two low bytes claims
  // 65,535 bytes, far more than the archive has, yet open() still succeeds because the directory
  // itself is whole.
  b[cd + 20] = 0xFF;
  b[cd + 21] = 0xFF;
  auto p = Package::open(b);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(read_error(*p, "c.xml"), IoError::zip("c.xml: truncated entry"));
}

TEST(PackageRead, ZipBombStopsAtTheCap) {
  Bytes bomb = zero_bomb(600);
  // Claims 10 bytes for 600 MiB, so neither cap can be enforced from the header.
  Raw r{"bomb.xml", bomb, 8, 0, 10};
  Bytes z = build({r});
  ASSERT_LT(z.size(), 2u << 20);
  auto p = Package::open(z);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(read_error(*p, "bomb.xml", 16 << 20), IoError::too_large("bomb.xml expands to more than 16777216 bytes"));
  // The default part cap of 512 MiB applies even when the caller sets none.
  EXPECT_EQ(read_error(*p, "bomb.xml"), IoError::too_large("bomb.xml expands to more than 536870912 bytes"));
  EXPECT_EQ(p->inflated(), 0u);
  rusage u{};
  // ru_maxrss is the peak since the process started, so it includes earlier tests. Holding the
  // inflated 600 MiB would break the 400 MiB bound.
  getrusage(RUSAGE_SELF, &u);
  EXPECT_LT(u.ru_maxrss, 400L * 1024);  // KiB: the bomb is measured, never held
}

TEST(PackageRead, PackageBudget) {
  std::string part(400, 'x');
  Bytes z = zip_of({{"1", part}, {"2", part}, {"3", part}, {"4", std::string(900, 'y')}});
  auto p = Package::open(z, Limits{.part_cap = 512, .package_budget = 1024});
  ASSERT_TRUE(p.has_value());
  // Refused by the part cap of 512, and so not charged to the budget.
  EXPECT_EQ(read_error(*p, "4"), IoError::too_large("4 expands to 900 bytes"));
  EXPECT_EQ(read_text(*p, "1"), part);
  EXPECT_EQ(read_text(*p, "2"), part);
  // Two parts have used 800 of the 1,024 bytes; a third would reach 1,200. It fits the part cap,
  // so the budget alone refuses it.
  EXPECT_EQ(read_error(*p, "3"), IoError::too_large("package expands to more than 1 GB"));
  EXPECT_EQ(p->inflated(), 800u);
}

TEST(PackageRead, XmlAndRelationships) {
  Bytes z = zip_of({
      {"_rels/.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/officeDocument\" Target=\"/xl/workbook.xml\"/>"
       "</Relationships>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://a/b/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Type=\"x/noid\" Target=\"a\"/>"
       "<Relationship Id=\"rId2\" Type=\"x/notarget\"/>"
       "<Relationship Id=\"rId3\" Type=\"x/hyperlink\" Target=\"../a/../b.xlsx\" TargetMode=\"EXTERNAL\"/>"
       "<Relationship Id=\"rId4\" Target=\"../styles.xml\"/>"
       "</Relationships>"},
      {"xl/workbook.xml", "<workbook/>"},
      {"xl/styles.xml", "<?xml version=\"1.0\"?>"},
      {"_rels/book.xml.rels", "<broken"},
  });
  auto p = Package::open(z);
  ASSERT_TRUE(p.has_value());
  // The empty name stands for the package itself, whose relationships are in "_rels/.rels".
  auto top = p->rels("");
  ASSERT_TRUE(top.has_value());
  ASSERT_EQ(top->size(), 1u);
  // The type is reduced to what follows its last slash, and the target becomes a part name without
  // a leading slash.
  EXPECT_EQ((*top)[0], (xlsx::package::Rel{"rId1", "officeDocument", "xl/workbook.xml", false}));
  auto wb = p->rels("xl/workbook.xml");
  ASSERT_TRUE(wb.has_value());
  // Five relationships are written; the one without an Id and the one without a Target are
  // dropped.
  ASSERT_EQ(wb->size(), 3u);
  EXPECT_EQ((*wb)[0], (xlsx::package::Rel{"rId1", "worksheet", "xl/worksheets/sheet1.xml", false}));
  // An external target is kept as written, since it is not a part of this package. TargetMode is
  // matched without regard to case.
  EXPECT_EQ((*wb)[1], (xlsx::package::Rel{"rId3", "hyperlink", "../a/../b.xlsx", true}));
  EXPECT_EQ((*wb)[2], (xlsx::package::Rel{"rId4", "", "styles.xml", false}));
  // Malformed relationships count as none, just as an absent relationships part does below.
  auto broken = p->rels("/book.xml");
  ASSERT_TRUE(broken.has_value());
  EXPECT_TRUE(broken->empty());
  EXPECT_TRUE(p->rels("xl/worksheets/sheet1.xml")->empty());

  auto el = p->read_xml("xl/workbook.xml");
  ASSERT_TRUE(el.has_value() && el->has_value());
  EXPECT_EQ((*el)->name, "workbook");
  auto bad = p->read_xml("xl/styles.xml");
  ASSERT_FALSE(bad.has_value());
  // Unlike relationships, a part read as XML reports its error: here there is a declaration but no
  // root element.
  EXPECT_EQ(bad.error().display(), "the file contains invalid XML: xl/styles.xml: no root element");
  auto missing = p->read_xml("xl/none.xml");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST(ZipWriter, EntriesDeterministicAndRefusals) {
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", std::string(10000, 'w')}, {"d\xC3\xA9j\xC3\xA0.xml", "u"}};
  // Equal bytes from two runs show that no clock or other changing state enters the archive.
  Bytes a = zip_of(parts), b = zip_of(parts);
  EXPECT_EQ(a, b);
  auto p = Package::open(a);
  ASSERT_TRUE(p.has_value());
  // names() keeps the order of adding and the original spelling, including UTF-8 names.
  EXPECT_EQ(p->names(), (std::vector<std::string_view>{"[Content_Types].xml", "xl/workbook.xml", "d\xC3\xA9j\xC3\xA0.xml"}));
  for (const auto& [n, c] : parts) EXPECT_EQ(read_text(*p, n), c);
  // Every local header: deflate, 1980-01-01 00:00.
  EXPECT_EQ(a[8], 8);
  EXPECT_EQ(a[10] | (a[11] << 8), 0);
  // A DOS date packs the years since 1980, the month and the day: 0 << 9 | 1 << 5 | 1 is 0x21.
  EXPECT_EQ(a[12] | (a[13] << 8), 0x21);

  ZipOut z;
  ASSERT_TRUE(z.add("a.xml", "1").has_value());
  auto dup = z.add("a.xml", "2");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().kind, IoError::Kind::Zip);
  // Names that differ only in case are duplicates for the writer too, matching the reader's
  // lookup.
  EXPECT_FALSE(z.add("A.XML", "3").has_value());
  EXPECT_FALSE(z.add("", "3").has_value());
}

bool have_tool(const char* cmd) { return std::system(cmd) == 0; }

// Checks an archive with Python's zipfile and `unzip -t`, when they are installed.
void external_check(const Bytes& z, std::size_t entries) {
  // The process id keeps test processes running side by side from overwriting each other's
  // archive.
  auto path = std::filesystem::temp_directory_path() / ("xlsx_zip_" + std::to_string(::getpid()) + ".zip");
  {
    // The inner scope closes the stream, so the file is complete before another program opens it.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(z.data()), static_cast<std::streamsize>(z.size()));
  }
  if (have_tool("python3 -c 'import zipfile' >/dev/null 2>&1")) {
    // Every entry's date and method are checked, but the full checksum pass is limited to archives
    // of at most 1,000 entries; for larger ones reading the last entry has to do.
    std::string cmd = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                      "assert len(z.infolist())==int(sys.argv[2]); i=z.infolist()[-1]; z.read(i); "
                      "assert len(z.infolist())>1000 or z.testzip() is None; "
                      "assert all(i.date_time==(1980,1,1,0,0,0) and i.compress_type==8 for i in z.infolist())\" " +
                      path.string() + " " + std::to_string(entries);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "python zipfile";
  }
  if (have_tool("unzip -v >/dev/null 2>&1")) {
    std::string cmd = "unzip -tqq " + path.string() + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "unzip -t";
  }
  std::filesystem::remove(path);
}

TEST(ZipWriter, ExternalToolsAcceptOurArchives) {
  Bytes z = zip_of({{"[Content_Types].xml", "<Types/>"}, {"xl/a.xml", std::string(70000, 'q')}, {"empty", ""}});
  external_check(z, 3);
}

TEST(ZipWriter, LargePartsDeflatedInChunksReadBack) {
  // Over the chunked size, with a chunk boundary inside a repeated run and an odd tail.
  std::string big;
  for (int i = 0; big.size() < (5u << 20) + 12345; ++i) big += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
  Bytes z = zip_of({{"[Content_Types].xml", "<Types/>"}, {"xl/worksheets/sheet1.xml", big}});
  EXPECT_EQ(z, zip_of({{"[Content_Types].xml", "<Types/>"}, {"xl/worksheets/sheet1.xml", big}}));
  auto p = Package::open(z);
  ASSERT_TRUE(p.has_value());
  auto back = p->read_limited("xl/worksheets/sheet1.xml", 64u << 20);
  ASSERT_TRUE(back && *back);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(std::string((*back)->begin(), (*back)->end()) == big);
  EXPECT_LT(z.size(), big.size() / 4);
  external_check(z, 2);
}

// What a large part's entry data has always been: 1 MiB chunks deflated one by one at the
// fastest level, each ended by a sync flush, the last by the final block.
Bytes chunked_deflate_reference(std::string_view text) {
  Bytes out;
  constexpr std::size_t kChunk = 1u << 20;
  for (std::size_t at = 0; at < text.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, text.size() - at);
    const bool last = at + n == text.size();
    // A new stream for each chunk, so no match reaches back into the chunk before and chunks can
    // be compressed independently.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes buf(deflateBound(&zs, n) + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    // A sync flush ends on a byte boundary without closing the stream, which lets the chunks be
    // joined; only the last one finishes it.
    EXPECT_EQ(deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
    out.insert(out.end(), buf.begin(), buf.begin() + zs.total_out);
    deflateEnd(&zs);
  }
  return out;
}

TEST(ZipWriter, PiecesGiveTheBytesOfTheJoinedPart) {
  std::string big;
  for (int i = 0; big.size() < (4u << 20) + 777; ++i)
    big += "<c r=\"B" + std::to_string(i) + "\"><v>" + std::to_string(i * 0.37) + "</v></c>";
  const std::size_t mib = 1u << 20;
  // Cut points into the text; repeated points give empty pieces.
  const struct {
    const char* name;
    std::vector<std::size_t> cuts;
  } cases[] = {
      {"one piece", {}},
      {"cuts on chunk boundaries", {mib, 2 * mib, 3 * mib}},
      {"cuts beside chunk boundaries", {mib - 1, mib + 1, 3 * mib - 1}},
      {"empty pieces", {0, 0, mib, mib, big.size(), big.size()}},
      {"many small pieces", [&] {
         std::vector<std::size_t> v;
         std::uint64_t x = 88172645463325252ull;
         for (int i = 0; i < 300; ++i) {
           // A xorshift generator with a fixed seed, so the same cuts come up on every run.
           x ^= x << 13, x ^= x >> 7, x ^= x << 17;
           v.push_back(x % big.size());
         }
         // Cuts must ascend: the loop below subtracts the previous cut from the next, which would
         // wrap around if they went back.
         std::sort(v.begin(), v.end());
         return v;
       }()},
  };
  // One text spans several 1 MiB chunks and the other stays below one.
  for (const auto& text : {big, std::string(big, 0, 100000)}) {
    SCOPED_TRACE(text.size());
    const Bytes whole = zip_of({{"xl/worksheets/sheet1.xml", text}});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> pieces;
      std::size_t from = 0;
      for (std::size_t cut : c.cuts) {
        // In the short text, cuts beyond its end all become its length and give empty pieces at
        // the tail.
        cut = std::min(cut, text.size());
        pieces.push_back(text.substr(from, cut - from));
        from = cut;
      }
      // The rest after the last cut; with no cuts, the whole text.
      pieces.push_back(text.substr(from));
      ZipOut z;
      ASSERT_TRUE(z.add("xl/worksheets/sheet1.xml", std::span<const std::string>(pieces)).has_value());
      auto out = std::move(z).finish();
      ASSERT_TRUE(out.has_value());
      EXPECT_TRUE(*out == whole);
    }
    if (text.size() < (2u << 20)) continue;
    // The entry holds the chunked stream byte for byte, and its checksum is the text's.
    const std::size_t name_len = whole[26] | whole[27] << 8, extra = whole[28] | whole[29] << 8;
    // Fields of the first local header: checksum at 14, packed size at 18, name length at 26,
    // extra length at 28, data after byte 30. The top byte is widened before shifting, because as
    // an int 0x80 << 24 would turn negative.
    const std::size_t packed = whole[18] | whole[19] << 8 | whole[20] << 16 | std::size_t(whole[21]) << 24;
    const Bytes data(whole.begin() + 30 + name_len + extra, whole.begin() + 30 + name_len + extra + packed);
    EXPECT_TRUE(data == chunked_deflate_reference(text));
    const std::uint32_t crc = whole[14] | whole[15] << 8 | whole[16] << 16 | std::uint32_t(whole[17]) << 24;
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  }
}

TEST(ZipWriter, Zip64WhenCountsOrOffsetsOverflow) {
  // More than 65,535 entries.
  ZipOut w;
  // The end record's 16-bit count stops at 65,535, so these entries need the ZIP64 count.
  for (int i = 0; i < 70'000; ++i) ASSERT_TRUE(w.add("e" + std::to_string(i), std::to_string(i)).has_value());
  Bytes many = *std::move(w).finish();
  auto p = Package::open(many);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->entry_count(), 70'000u);
  EXPECT_EQ(read_text(*p, "e69999"), "69999");
  external_check(many, 70'000);
  // Offsets and sizes past the (lowered) 32-bit limit.
  Bytes big = zip_of({{"a", std::string(300, 'a')}, {"b", "bbb"}, {"c", std::string(5000, 'c')}}, 100);
  // With the limit at 100, the sizes of "a" and "c" and the offsets after "a" all go to the 64-bit
  // fields.
  auto q = Package::open(big);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(read_text(*q, "c"), std::string(5000, 'c'));
  EXPECT_EQ(read_text(*q, "b"), "bbb");
  external_check(big, 3);
}

}  // namespace
