// Compound files: opening, chains, root streams, damage texts and the encrypted-package test.
#include <gtest/gtest.h>

#include <chrono>

#include "cfb_fixtures.h"
#include "xlsx/cfb.h"

namespace cfb_test {

using cfb_fixtures::set32;
using xlsx::cfb::Compound;

xlsx::cfb::Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string read(std::string_view file, std::string_view name) {
  auto c = Compound::open(as_bytes(file));
  if (!c) return "open: " + c.error();
  auto s = c->root_stream(name);
  if (!s) return "read: " + s.error();
  if (!*s) return "none";
  return std::string((*s)->begin(), (*s)->end());
}

TEST(CompoundFile, RootStreamsSmallAndLarge) {
  const std::string small(100, 'a'), big(5000, 'b');
  std::string f = cfb_fixtures::file({{"Small", small}, {"Big", big}, {"Empty", ""}, {"Dir", "", 1}});
  EXPECT_EQ(read(f, "small"), small);  // ASCII case ignored
  EXPECT_EQ(read(f, "BIG"), big);
  EXPECT_EQ(read(f, "Empty"), "");
  EXPECT_EQ(read(f, "Dir"), "none");  // a storage never matches
  EXPECT_EQ(read(f, "Missing"), "none");
}

// The directory starts at sector 0: the header has no FAT sector list; find fields by layout.
struct Damage {
  const char* what;
  std::string bytes;
  std::string error;
};

TEST(CompoundFile, DamagedFilesGiveTheirTexts) {
  const std::string good = cfb_fixtures::file({{"Workbook", std::string(5000, 'w')}, {"Mini", std::string(70, 'm')}});
  auto patched = [&](std::size_t at, std::uint32_t v) {
    std::string s = good;
    set32(s, at, v);
    return s;
  };
  auto with_shift = [&](std::size_t len, std::uint16_t shift) {
    std::string s = good.substr(0, len);
    s[30] = static_cast<char>(shift & 0xFF);
    s[31] = static_cast<char>(shift >> 8);
    return s;
  };
  // Sector layout of `good`: 0 directory, 1 mini FAT, 2 mini stream, 3..12 Workbook, 13 FAT.
  const std::size_t fat = 512 + 13 * 512;
  const std::string d = "damaged compound file: ";
  const Damage cases[] = {
      {"seven bytes", good.substr(0, 7), d + "missing signature"},
      {"wrong signature", "PK" + good.substr(2), d + "missing signature"},
      {"30 bytes", good.substr(0, 30), d + "truncated header"},
      {"sector shift 10", with_shift(32, 10), d + "unsupported sector size"},
      {"33 bytes", good.substr(0, 33), d + "truncated header"},
      {"mini shift 7", [&] { std::string s = good; s[32] = 7; return s; }(), d + "unsupported mini sector size"},
      {"60 bytes", good.substr(0, 60), d + "truncated header"},
      {"DIFAT in a one-sector file", [&] { std::string s = good.substr(0, 512); set32(s, 68, 0); return s; }(),
       d + "DIFAT chain loops"},
      {"DIFAT outside", patched(68, 5000), d + "DIFAT sector out of range"},
      {"FAT outside", patched(76, 4000), d + "FAT sector out of range"},
      {"too many FAT sectors", [&] { std::string s = good; for (int k = 1; k < 20; ++k) set32(s, 76 + 4 * k, 13); return s; }(),
       d + "more FAT sectors than the file holds"},
      {"no root", [&] { std::string s = good; s[512 + 66] = 1; return s; }(), d + "missing root entry"},
      {"chain loops", patched(fat + 4 * 5, 3), d + "sector chain loops"},
      {"chain broken", patched(fat + 4 * 5, 0xFFFFFFFD), d + "broken sector chain"},
      {"chain past the FAT", patched(fat + 4 * 5, 1000), d + "sector missing from the FAT"},
      {"chain past the file", patched(fat + 4 * 5, 100), d + "sector out of range (the file may be truncated)"},
      {"truncated file", good.substr(0, 512 + 8 * 512), d + "FAT sector out of range"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto opened = Compound::open(as_bytes(c.bytes));
    std::string got;
    if (!opened) {
      got = opened.error();
    } else {
      auto s = opened->root_stream("Workbook");
      got = s ? "ok" : s.error();
    }
    EXPECT_EQ(got, c.error) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
  }
}

TEST(CompoundFile, StreamSizesAndMiniChains) {
  // Entry 1 (Workbook, 5000 bytes) has its size at directory offset 128 + 120.
  const std::string good = cfb_fixtures::file({{"Workbook", std::string(5000, 'w')}, {"Mini", std::string(70, 'm')}});
  const std::size_t size_at = 512 + 128 + 120;
  {
    std::string s = good;
    set32(s, size_at + 4, 0xDEAD);  // version 3: the high half is ignored
    EXPECT_EQ(read(s, "Workbook").size(), 5000u);
    s[26] = 4;  // version 4 reads all 64 bits
    EXPECT_EQ(read(s, "Workbook"), "read: the workbook stream is larger than 1 GiB");
  }
  {
    std::string s = good;
    set32(s, size_at, 6000);
    EXPECT_EQ(read(s, "Workbook"),
              "read: damaged compound file: a stream is shorter than its declared size (the file may be truncated)");
    set32(s, size_at, 4500);  // a chain longer than the size is cut
    EXPECT_EQ(read(s, "Workbook"), std::string(4500, 'w'));
  }
  {
    // The mini FAT (sector 1) chains Mini's two units; make the first point at itself.
    std::string s = good;
    set32(s, 512 + 512, 0);
    EXPECT_EQ(read(s, "Mini"), "read: damaged compound file: mini sector chain loops");
    set32(s, 512 + 512, 0xFFFFFFFD);
    EXPECT_EQ(read(s, "Mini"), "read: damaged compound file: broken mini sector chain");
    set32(s, 512 + 512, 1000);
    EXPECT_EQ(read(s, "Mini"), "read: damaged compound file: mini sector missing from the mini FAT");
  }
  {
    // A sibling cycle in the directory tree; a sibling past the directory is ignored.
    std::string s = good;
    set32(s, 512 + 2 * 128 + 72, 1);
    EXPECT_EQ(read(s, "Nothing"), "read: damaged compound file: directory tree loops");
    set32(s, 512 + 2 * 128 + 72, 77);
    EXPECT_EQ(read(s, "Mini"), std::string(70, 'm'));
  }
}

// The file ends inside the last stream's final sector: what the stream declares is there,
// so it reads; a byte less, and the stream needs bytes past the end.
TEST(CompoundFile, FinalSectorCutShort) {
  const std::string data(5000, 'w'), tiny(70, 'm');
  const std::string whole = cfb_fixtures::file({{"Mini", tiny}, {"Workbook", data}}, true);
  const std::size_t end = whole.size() - (512 - data.size() % 512);
  const std::string out_of_range = "read: damaged compound file: sector out of range (the file may be truncated)";
  struct Case {
    std::size_t size;
    std::string workbook;
  };
  const Case cases[] = {
      {whole.size(), data},
      {end, data},
      {end - 1, out_of_range},
      {end - 392, out_of_range},  // the final sector is gone
  };
  for (const auto& c : cases) {
    const std::string cut = whole.substr(0, c.size);
    EXPECT_EQ(read(cut, "Workbook"), c.workbook) << c.size;
    EXPECT_EQ(read(cut, "Mini"), tiny) << c.size;
  }
  // A directory or FAT sector cut short is still refused.
  const std::string fat_last = cfb_fixtures::file({{"Workbook", data}});
  EXPECT_EQ(read(fat_last.substr(0, fat_last.size() - 100), "Workbook"),
            "open: damaged compound file: FAT sector out of range");
}

TEST(CompoundFile, FourKilobyteSectors) {
  // A hand-made version-4 file: sector 0 (at byte 4096) is the FAT, sector 1 the directory,
  // sector 2 a 4096-byte stream.
  std::string f(4096 * 4, '\0');
  std::memcpy(f.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  f[26] = 4;
  f[30] = 12;
  f[32] = 6;
  set32(f, 48, 1);
  set32(f, 56, 4096);
  set32(f, 60, 0xFFFFFFFE);
  set32(f, 68, 0xFFFFFFFE);
  set32(f, 76, 0);
  for (std::size_t k = 1; k < 109; ++k) set32(f, 76 + 4 * k, 0xFFFFFFFF);
  set32(f, 4096, 0xFFFFFFFD);
  set32(f, 4096 + 4, 0xFFFFFFFE);
  set32(f, 4096 + 8, 0xFFFFFFFE);
  for (std::size_t k = 3; k < 1024; ++k) set32(f, 4096 + 4 * k, 0xFFFFFFFF);
  auto entry = [&](std::size_t i, std::string_view name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                   std::uint32_t size) {
    std::size_t at = 8192 + 128 * i;
    for (std::size_t k = 0; k < name.size(); ++k) f[at + 2 * k] = name[k];
    f[at + 64] = static_cast<char>(2 * (name.size() + 1));
    f[at + 66] = static_cast<char>(type);
    set32(f, at + 68, 0xFFFFFFFF);
    set32(f, at + 72, 0xFFFFFFFF);
    set32(f, at + 76, child);
    set32(f, at + 116, start);
    set32(f, at + 120, size);
  };
  entry(0, "Root Entry", 5, 1, 0xFFFFFFFE, 0);
  entry(1, "Data", 2, 0xFFFFFFFF, 2, 4096);
  std::memset(f.data() + 12288, 'z', 4096);
  EXPECT_EQ(read(f, "Data"), std::string(4096, 'z'));
}

TEST(CompoundFile, EncryptedPackageTest) {
  using xlsx::cfb::is_encrypted;
  auto yes = [](const std::string& s) { return is_encrypted(as_bytes(s)); };
  EXPECT_TRUE(yes(cfb_fixtures::file({{"EncryptionInfo", "x"}})));
  EXPECT_TRUE(yes(cfb_fixtures::file({{"EncryptedPackage", "x"}})));
  EXPECT_FALSE(yes(cfb_fixtures::file({{"Workbook", "x"}})));
  // Only the root's own streams count: a protected document embedded in a sub-storage does not.
  {
    std::string f = cfb_fixtures::file({{"Workbook", "x"}, {"MBD0001", "", 1}, {"EncryptedPackage", "y"}});
    // Detach the last entry from the root's chain and make it the storage's child.
    set32(f, 512 + 2 * 128 + 72, 0xFFFFFFFF);
    set32(f, 512 + 2 * 128 + 76, 3);
    EXPECT_FALSE(yes(f));
    EXPECT_EQ(read(f, "EncryptedPackage"), "none");
  }
  // A damaged directory: the names anywhere, then a byte search.
  {
    std::string f = cfb_fixtures::file({{"EncryptedPackage", "x"}});
    f[32] = 7;  // unsupported mini sector size: cannot be opened, but the names can be scanned
    EXPECT_TRUE(yes(f));
    std::string junk = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(20, '\0');
    EXPECT_FALSE(yes(junk));
    std::string needle;
    for (char c : std::string_view("EncryptionInfo")) needle += std::string{c, '\0'};
    EXPECT_TRUE(yes(junk + needle));
  }
}

}  // namespace cfb_test
