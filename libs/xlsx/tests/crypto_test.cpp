// Encrypted packages: descriptors, key derivation and decryption, against files made by
// the test encryptor (and read back by python3-msoffcrypto-tool when it is installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "crypto_fixtures.h"
#include "package_fixtures.h"
#include "xlsx/crypto.h"
#include "xlsx/xml.h"

namespace crypto_test {

using xlsx::crypto::DecryptError;
using K = DecryptError::Kind;

// Returns a view and copies nothing, so the string must outlive its use; a temporary lasts until
// the end of the statement.
xlsx::crypto::Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Letters repeat every 23 bytes, which has no factor in common with the 16-byte block, so
// neighbouring blocks differ and a misplaced one shows up in the comparison.
std::string plain_package(std::size_t n = 5000) {
  std::string s = "PK\x03\x04";
  while (s.size() < n) s += static_cast<char>('a' + s.size() % 23);
  return s.substr(0, n);
}

// Turns either outcome into one string, the plain bytes or the kind of error with its detail, so
// that a single comparison covers success and failure. A wrong password has no detail, hence the
// bare "wrong: " in the tests.
std::string text(const xlsx::crypto::Result<xlsx::crypto::Buffer>& r) {
  if (!r) {
    const char* k = r.error().kind == K::WrongPassword ? "wrong" : r.error().kind == K::Unsupported ? "unsupported" : "damaged";
    return std::string(k) + ": " + r.error().detail;
  }
  return std::string(r->begin(), r->end());
}

std::string decrypt(std::string_view file, std::string_view password) {
  return text(xlsx::crypto::decrypt(as_bytes(file), password));
}

// Looks at the file without a password. The error is wrapped again as a failed buffer result so
// that text() can word it as it does for decrypt().
std::string check(std::string_view file) {
  auto r = xlsx::crypto::check_encryption(as_bytes(file));
  if (r) return "ok";
  return text(std::unexpected(r.error()));
}

TEST(Decrypt, BothSchemesRightAndWrongPassword) {
  const std::string plain = plain_package();
  const std::string agile = crypto_fixtures::agile(plain, "Secret1", {.spin = 100'000});
  const std::string standard = crypto_fixtures::standard(plain, "Secret1");
  for (const auto* f : {&agile, &standard}) {
    EXPECT_EQ(check(*f), "ok");
    EXPECT_EQ(decrypt(*f, "Secret1"), plain);
    // Differs from the right password in the case of one letter. It must be reported as wrong and
    // not give garbage bytes.
    EXPECT_EQ(decrypt(*f, "secret1"), "wrong: ");
  }
}

// The EncryptedPackage stream ends the file in a short sector.
TEST(Decrypt, PackageEndingInAShortSector) {
  const std::string plain = plain_package();
  auto [info, package] = crypto_fixtures::agile_streams(plain, "Secret1");
  const std::string whole = cfb_fixtures::file({{"EncryptionInfo", info}, {"EncryptedPackage", package}}, true);
  // The 5000 plain bytes make a stream of 8 + 5008 = 5016, which leaves 408 bytes in its last
  // sector. Without a remainder there would be no fill to cut off.
  ASSERT_NE(package.size() % 512, 0u);
  // Drops the 104 fill bytes after the package's last byte, so the file ends exactly with the
  // data. One byte less, as tried below, loses real content and must be an error.
  const std::size_t end = whole.size() - (512 - package.size() % 512);
  EXPECT_EQ(decrypt(whole.substr(0, end), "Secret1"), plain);
  EXPECT_EQ(decrypt(whole.substr(0, end - 1), "Secret1"),
            "damaged: damaged compound file: sector out of range (the file may be truncated)");
}

TEST(Decrypt, KeyArrangements) {
  const std::string plain = plain_package(100);
  struct Case {
    crypto_fixtures::Agile o;
    std::string password;
  };
  // The cases vary how digest and salt lengths relate to the key and IV lengths, so that both
  // cutting and filling take place. The spin counts are small because the number of rounds doesn't
  // affect that.
  const Case cases[] = {
      {{.hash = "SHA1", .key_bits = 256, .spin = 10}, "pw"},  // 20 digest bytes then 0x36 fill
      {{.hash = "SHA256", .key_bits = 128, .spin = 10}, "pw"},
      {{.hash = "SHA384", .key_bits = 192, .spin = 10}, "pw"},
      {{.hash = "SHA512", .key_bits = 256, .spin = 0}, "pw"},  // the first digest directly
      {{.hash = "SHA512", .spin = 5}, ""},                     // no password bytes at all
      {{.hash = "SHA512", .spin = 5, .salt_size = 8}, "pw"},   // an IV of 8 salt bytes and 0x36
      {{.hash = "SHA512", .spin = 5, .salt_size = 20}, "pw"},  // the IV is the salt's first 16
      {{.hash = "SHA512", .spin = 5, .salt_size = 64}, "pass word"},
  };
  for (const auto& c : cases) {
    std::string f = crypto_fixtures::agile(plain, c.password, c.o);
    EXPECT_EQ(decrypt(f, c.password), plain) << c.o.hash << " " << c.o.key_bits << " " << c.o.salt_size;
  }
  EXPECT_EQ(decrypt(crypto_fixtures::standard(plain, ""), ""), plain);
  EXPECT_EQ(decrypt(crypto_fixtures::standard(plain, "x", {.alg = 0x660F, .key_bits = 192}), "x"), plain);
  EXPECT_EQ(decrypt(crypto_fixtures::standard(plain, "x", {.alg = 0x6610, .key_bits = 256}), "x"), plain);
  // An algorithm id of 0 is accepted with a 128-bit key; the descriptor test below shows it
  // refused with 192 bits.
  EXPECT_EQ(decrypt(crypto_fixtures::standard(plain, "x", {.alg = 0, .key_bits = 128}), "x"), plain);
}

TEST(Decrypt, SegmentsAndStatedSizes) {
  const std::string plain = plain_package(5000);
  auto agile = crypto_fixtures::agile_streams(plain, "p", {.spin = 1});
  auto standard = crypto_fixtures::standard_streams(plain, "p");
  auto file = [](const std::string& info, const std::string& package) {
    return cfb_fixtures::file({{"EncryptionInfo", info}, {"EncryptedPackage", package}});
  };
  // One full segment of 4096 bytes and one of 904 padded to 912 make 5008, after the eight bytes
  // of the size.
  ASSERT_EQ(agile.second.size(), 8u + 5008u);
  EXPECT_EQ(decrypt(file(agile.first, agile.second), "p"), plain);
  // All 5000 stated bytes are there, so the size check passes, but the second segment is left with
  // 904 bytes, which is 56 and a half blocks.
  EXPECT_EQ(decrypt(file(agile.first, agile.second.substr(0, 8 + 5000)), "p"), "damaged: ciphertext isn't whole AES blocks");
  // Bytes past the segments the stated size needs are never decrypted.
  EXPECT_EQ(decrypt(file(agile.first, agile.second + std::string(4096 + 3, 'x')), "p"), plain);
  EXPECT_EQ(decrypt(file(standard.first, standard.second.substr(0, 8 + 5000)), "p"),
            "damaged: the package isn't whole AES blocks");
  // The extra 40 bytes aren't whole blocks either, yet they do no harm, since they lie beyond what
  // the stated size needs.
  EXPECT_EQ(decrypt(file(standard.first, standard.second + std::string(40, 'q')), "p"), plain);
  // A stated size of zero gives an empty package, even though ciphertext follows.
  std::string zero = standard.second;
  for (int i = 0; i < 8; ++i) zero[i] = 0;
  EXPECT_EQ(decrypt(file(standard.first, zero), "p"), "");
  std::string azero = agile.second;
  for (int i = 0; i < 8; ++i) azero[i] = 0;
  EXPECT_EQ(decrypt(file(agile.first, azero), "p"), "");
  EXPECT_EQ(decrypt(file(agile.first, agile.second.substr(0, 7)), "p"), "damaged: truncated EncryptedPackage");
  // Leaves 3992 bytes of ciphertext for 5000 stated. That isn't a whole number of blocks either,
  // so the message shows that the size is checked first.
  EXPECT_EQ(decrypt(file(agile.first, agile.second.substr(0, 4000)), "p"),
            "damaged: the package is shorter than its stated size");
}

TEST(Descriptors, RefusedAndDamaged) {
  const std::string plain = plain_package(100);
  using crypto_fixtures::Agile;
  using crypto_fixtures::Standard;
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  };
  // Files are made with one password and opened with another, so "wrong: " means that the
  // descriptor itself was accepted and the password was reached.
  auto agile = [&](Agile o) { return crypto_fixtures::agile(plain, "p", o); };
  auto standard = [&](Standard o) { return crypto_fixtures::standard(plain, "p", o); };
  auto with_info = [](std::string info) {
    // The package is the same for each case built this way, so the result depends on the info
    // stream.
    return cfb_fixtures::file({{"EncryptionInfo", std::move(info)}, {"EncryptedPackage", std::string(16, '\0')}});
  };
  // The first two cases sit on either side of the limit: a spin count of 10000000 is still run,
  // one more is refused. The first file was really made with one spin, so the stated count can't
  // lead to its key.
  const Case cases[] = {
      {"spin 10000000", agile({.spin = 1, .spin_text = "10000000"}), "wrong: "},
      {"spin 10000001", agile({.spin = 1, .spin_text = "10000001"}),
       "damaged: a spin count of 10000001, more than the 10000000 allowed"},
      {"spin missing", agile({.spin = 1, .spin_text = "many"}), "damaged: no spinCount"},
      {"certificate only", agile({.certificate_only = true}), "unsupported: certificate"},
      {"salt of 65 bytes", agile({.spin = 1, .salt_text = crypto_fixtures::b64(std::string(65, 's'))}),
       "damaged: a salt that isn't 1 to 64 bytes"},
      {"empty salt", agile({.spin = 1, .salt_text = " "}), "damaged: a salt that isn't 1 to 64 bytes"},
      {"salt with -", agile({.spin = 1, .salt_text = "ab-c"}), "damaged: invalid base64"},
      {"Standard RC4", standard({.flags = 0x04}), "unsupported: RC4"},
      {"Standard external", standard({.flags = 0x34}), "unsupported: external"},
      {"Standard AES-192 id 0", standard({.alg = 0, .key_bits = 192}), "unsupported: cipher 0x0000"},
      {"Standard 64-bit key", standard({.alg = 0x660E, .key_bits = 64}), "damaged: AES with a 64-bit key"},
      {"Standard MD5", standard({.alg_hash = 0x8003}), "unsupported: hash 0x8003"},
      {"Standard salt 20", standard({.salt_size = 20}), "damaged: a Standard salt that isn't 16 bytes"},
      {"Extensible", standard({.major = 4, .minor = 3}), "unsupported: Extensible"},
      {"version 2.3", standard({.major = 2, .minor = 3}), "unsupported: version 2.3"},
      {"version 3.2 is Standard", standard({.major = 3, .minor = 2}), "wrong: "},
      {"three bytes", with_info("\x04\x00\x04"), "damaged: truncated EncryptionInfo"},
      {"4.4 in six bytes", with_info(std::string("\x04\x00\x04\x00\x40\x00", 6)), "damaged: truncated EncryptionInfo"},
      {"rights management", cfb_fixtures::file({{"EncryptedPackage", "x"}}), "unsupported: rights-management"},
      {"neither stream", cfb_fixtures::file({{"Workbook", "x"}}), "damaged: no EncryptedPackage stream"},
  };
  for (const auto& c : cases) {
    std::string got = decrypt(c.file, "wrong password");
    EXPECT_EQ(got, c.want) << c.what;
    // check() takes no password and so can't find one wrong; the other errors must come out the
    // same both ways, before any password is tried.
    if (c.want != "wrong: ") {
      EXPECT_EQ(check(c.file), c.want) << c.what;
    }
  }
  // A one-byte-short verifier.
  auto s = crypto_fixtures::standard_streams(plain, "p");
  std::string cut = cfb_fixtures::file({{"EncryptionInfo", s.first.substr(0, s.first.size() - 1)}, {"EncryptedPackage", s.second}});
  EXPECT_EQ(check(cut), "damaged: truncated Standard encryption header");
}

TEST(Descriptors, ParamsAndNames) {
  struct Case {
    std::string attrs;
    std::string want;
  };
  // Names no cipher, chaining or hash and is still accepted, so these attributes may be left out.
  const std::string ok = " blockSize=\"16\" keyBits=\"256\" saltValue=\"AAECAwQ=\"";
  // A missing keyBits is reported as 0. Numbers may have blanks around them and a plus sign, but
  // hash names must match in case: "sha512" is refused.
  const Case cases[] = {
      {ok, "ok"},
      {" cipherAlgorithm=\"3DES\"" + ok, "unsupported: 3DES"},
      {" cipherChaining=\"ChainingModeCFB\"" + ok, "unsupported: AES ChainingModeCFB"},
      {" keyBits=\"256\" saltValue=\"AAECAwQ=\"", "damaged: an AES block size that isn't 16"},
      {" blockSize=\"16\" saltValue=\"AAECAwQ=\"", "damaged: AES with keyBits 0"},
      {" blockSize=\"16\" keyBits=\"512\" saltValue=\"AAECAwQ=\"", "damaged: AES with keyBits 512"},
      {" blockSize=\" +16 \" keyBits=\"128\" saltValue=\"AAECAwQ=\"", "ok"},
      {ok + " hashAlgorithm=\"sha512\"", "unsupported: sha512 hash"},
      {" blockSize=\"16\" keyBits=\"256\"", "damaged: no saltValue"},
  };
  for (const auto& c : cases) {
    auto el = xlsx::xml::parse("<keyData" + c.attrs + "/>");
    ASSERT_TRUE(el) << c.attrs;
    auto p = xlsx::crypto::Params::read(*el);
    std::string got = p ? "ok" : text(std::unexpected(p.error()));
    EXPECT_EQ(got, c.want) << c.attrs;
  }
  // Names with and without a hyphen are both known. The first entry states its type so that the
  // bare braces after it can be read as pairs.
  for (auto [name, size] : {std::pair{"SHA1", 20}, {"SHA-1", 20}, {"SHA256", 32}, {"SHA-384", 48}, {"SHA512", 64}}) {
    auto h = xlsx::crypto::Hash::from_name(name);
    ASSERT_TRUE(h) << name;
    EXPECT_EQ(h->size(), static_cast<std::size_t>(size));
  }
  // Blanks and line breaks are skipped, and an equals sign doesn't end the text: TWFu gives "Man"
  // and the TWE after the first padding adds "Ma".
  auto b = xlsx::crypto::base64("TW\nF u=TW\r\nE=");
  ASSERT_TRUE(b);
  EXPECT_EQ(std::string(b->begin(), b->end()), "ManMa");
  EXPECT_FALSE(xlsx::crypto::base64("TW-u"));
  auto short_key = xlsx::crypto::Aes::make(xlsx::crypto::Bytes());
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().detail, "a 0-byte AES key");
  auto aes = xlsx::crypto::Aes::make(as_bytes(std::string(16, 'k')));
  ASSERT_TRUE(aes);
  // 20 bytes are one block and a quarter, which ECB must refuse. The CBC call takes just the first
  // 16, so there the five-byte IV is the one thing wrong.
  std::vector<std::uint8_t> data(20);
  EXPECT_EQ(aes->decrypt_ecb(data).error().detail, "ciphertext isn't whole AES blocks");
  EXPECT_EQ(aes->decrypt_cbc(as_bytes("short"), std::span(data).first(16)).error().detail, "an IV that isn't one AES block");
}

// python3-msoffcrypto-tool decrypts what the test encryptor wrote: both sides agree on the formats.
TEST(Decrypt, OracleAgrees) {
  // The import is tried in a separate process and its exit status decides, so a machine without
  // the tool skips the test and doesn't fail it.
  if (std::system("/usr/bin/python3 -c 'import msoffcrypto' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-msoffcrypto-tool is not installed";
  namespace fs = std::filesystem;
  // mkdtemp overwrites the six X characters in place, so the template has to be a writable string,
  // and dir holds the real name afterwards.
  std::string dir = (fs::temp_directory_path() / "tallymor-crypto-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // The oracle wants a readable ZIP archive back.
  const std::string plain = xlsx_fixtures::zip({{"data.txt", plain_package(9000)}});
  const std::pair<const char*, std::string> files[] = {
      {"agile", crypto_fixtures::agile(plain, "Secret1", {.spin = 100'000})},
      {"standard", crypto_fixtures::standard(plain, "Secret1")},
  };
  for (const auto& [name, bytes] : files) {
    fs::path in = fs::path(dir) / (std::string(name) + ".xlsx"), out = fs::path(dir) / (std::string(name) + ".zip");
    // The stream is a temporary and closes at the end of this statement, so the file is fully
    // written before Python opens it.
    std::ofstream(in, std::ios::binary) << bytes;
    std::string cmd = "/usr/bin/python3 -c 'import msoffcrypto,sys; f=msoffcrypto.OfficeFile(open(sys.argv[1],\"rb\")); "
                      "f.load_key(password=\"Secret1\"); f.decrypt(open(sys.argv[2],\"wb\"))' " +
                      in.string() + " " + out.string() + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    std::ifstream got(out, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(got)), {});
    EXPECT_EQ(data, plain) << name;
    // The same bytes go through the project's own decryption, so both readers are held to one and
    // the same file.
    EXPECT_EQ(decrypt(bytes, "Secret1"), plain) << name;
  }
  // After a failure the directory is kept, so the encrypted files and the tool's output can be
  // looked at.
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace crypto_test
