/*
 * Holds xlsx::sniff to its answers on bytes built in memory: zip packages, compound files, plain
 * text and binary. The first two tests walk tables of input and expected kind, where neighbouring
 * cases differ by little so that each limit is pinned from both sides. The last one cuts and
 * corrupts a zip and a compound file and asks that the answer stays within the family of the
 * signature.
 */
#include "xlsx/sniff.h"

#include <gtest/gtest.h>

#include <string>

#include "package_fixtures.h"
#include "xlsb_writer.h"

namespace {

using xlsx::Sniff;

TEST(Sniff, Packages) {
  using namespace xlsx_fixtures;
  struct Case {
    std::string bytes;
    Sniff want;
  };
  const std::string ods_mime = "application/vnd.oasis.opendocument.spreadsheet";
  // The name and the content of the mimetype entry must match exactly: upper case or one trailing
  // blank brings the answer back to Zip. A workbook.bin without relationships is likewise no Xlsb.
  const Case cases[] = {
      {zip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}}), Sniff::Zip},
      {zip({{"anything.txt", "not a workbook at all"}}), Sniff::Zip},
      {zip({{"mimetype", ods_mime}, {"content.xml", "<x/>"}}), Sniff::Ods},
      {zip({{"mimetype", "application/vnd.oasis.opendocument.text"}}), Sniff::Zip},
      {xlsb_writer::package({{"S", "", 0, xlsb_writer::sheet("")}}), Sniff::Xlsb},
      {zip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.bin", "\x83\x01"}}), Sniff::Zip},  // no relationships
      {zip({{"mimetype", ods_mime + " "}}), Sniff::Zip},
      {zip({{"MIMETYPE", ods_mime}}), Sniff::Zip},
      {zip({{"mimetype", ods_mime}, {"xl/workbook.bin", ""}}), Sniff::Ods},  // OpenDocument is asked first
      {"PK\x05\x06" + std::string(18, '\0'), Sniff::Zip},                      // an empty archive
      {cfb({"EncryptionInfo", "EncryptedPackage"}), Sniff::Encrypted},
      {cfb({"Workbook"}), Sniff::Xls},
      {cfb({"Book"}), Sniff::Xls},
      {cfb({"WordDocument"}), Sniff::OtherCfb},
      {cfb({"EncryptionInfo"}), Sniff::Encrypted},    // damaged: the decryption says why
      {cfb({"EncryptedPackage"}), Sniff::Encrypted},  // rights-management
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), Sniff::OtherCfb},  // a bare signature
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::sniff(c.bytes), c.want) << c.bytes.substr(0, 40);
}

TEST(Sniff, TextOrBinary) {
  auto with_controls = [](std::size_t len, std::size_t controls) {
    std::string s(len, 'a');
    // Spreads the control bytes evenly: 205 in 4096 gives a step of 19, so the last one lands at
    // 204 * 19 = 3876. `controls` must not exceed `len`, or the step is 0 and every write hits the
    // first byte.
    for (std::size_t i = 0; i < controls; ++i) s[i * (len / controls)] = '\x01';
    return s;
  };
  std::string zero_late(5000, 'a');
  zero_late[4500] = '\0';
  std::string zero_early(5000, 'a');
  // 4095 is the last index of the first 4096 bytes. A zero there makes the input binary, while the
  // one at 4500 above goes unnoticed.
  zero_early[4095] = '\0';
  struct Case {
    std::string bytes;
    Sniff want;
  };
  // The control cases fix the limit at one in twenty, the limit itself still being text: 4096 / 20
  // = 204.8, so 204 pass and 205 do not; of 100 bytes, 5 pass and 6 do not.
  const Case cases[] = {
      {"", Sniff::Unknown},
      {"a", Sniff::Text},
      {std::string(1, '\0'), Sniff::Unknown},
      {"\xFF\xFE\x00\x00\x01\x02", Sniff::Text},  // a UTF-16 mark, whatever follows
      {"\xFE\xFF\x00\x41", Sniff::Text},
      {"\xEF\xBB\xBF\x01\x01\x01", Sniff::Text},
      {"a,b\r\nc\td\f\v\n", Sniff::Text},  // tab, line ends, form feed and vertical tab are not controls
      {with_controls(4096, 204), Sniff::Text},
      {with_controls(4096, 205), Sniff::Unknown},
      {with_controls(100, 5), Sniff::Text},
      {with_controls(100, 6), Sniff::Unknown},
      {zero_late, Sniff::Text},
      {zero_early, Sniff::Unknown},
      {"\x89PNG\r\n\x1A\n" + std::string(16, '\0'), Sniff::Unknown},
      {"caf\xE9 na\xEFve", Sniff::Text},  // Windows-1252 letters are not controls
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::sniff(c.bytes), c.want) << c.bytes.size();
}

TEST(Sniff, DamagedPackagesNeverFail) {
  using namespace xlsx_fixtures;
  std::string z = zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}});
  std::string c = cfb({"Workbook"});
  // Every truncation still answers, within the signature's family.
  for (std::size_t n = 4; n < z.size(); ++n) {
    Sniff k = xlsx::sniff(std::string_view(z).substr(0, n));
    EXPECT_TRUE(k == Sniff::Zip || k == Sniff::Ods) << n;
  }
  // A step of 7 does not divide the 512-byte sectors, so the cuts fall at shifting offsets within
  // them.
  for (std::size_t n = 8; n < c.size(); n += 7) {
    Sniff k = xlsx::sniff(std::string_view(c).substr(0, n));
    EXPECT_TRUE(k == Sniff::Xls || k == Sniff::OtherCfb) << n;
  }
  // A directory chain that loops on itself ends.
  std::string loop = cfb({"WordDocument"});
  // Bytes 4 to 7 of the first sector after the header are the little-endian chain entry of sector
  // 1; the value 1 makes that sector its own successor.
  loop[512 + 4] = 1;
  loop[512 + 5] = loop[512 + 6] = loop[512 + 7] = 0;
  EXPECT_EQ(xlsx::sniff(loop), Sniff::OtherCfb);
}

}  // namespace
