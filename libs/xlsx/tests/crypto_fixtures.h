/*
 * Builds password-protected Office packages in memory with OpenSSL. agile() and standard() derive
 * keys from the password, encrypt the plain bytes and pack the two resulting streams into a
 * compound file. The functions ending in _streams return those streams unpacked, so a test can cut
 * or change them first. Salts, keys and verifiers come from bytes(), which makes the output the
 * same on every run. Options go into the descriptor as given, even where they disagree with the
 * encryption done, and that is how tests get files that must be refused.
 */
#pragma once
// Test fixtures: a small encryptor for Agile and Standard packages, so the decryption is
// checked against files it did not write itself (and python3-msoffcrypto-tool reads them).
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <string_view>
#include <vector>

#include "cfb_fixtures.h"

namespace crypto_fixtures {

using Buf = std::string;

// The parts are hashed in order as if they were one string, with nothing between them, so the
// order in the list is part of the format.
inline Buf digest(std::string_view md_name, std::initializer_list<std::string_view> parts) {
  const EVP_MD* md = EVP_get_digestbyname(std::string(md_name).c_str());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  for (auto p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, out, &len);
  EVP_MD_CTX_free(ctx);
  // The length is passed along because a digest can contain zero bytes, and it may be well below
  // the buffer size: 20 for SHA1 in a buffer of 64.
  return Buf(reinterpret_cast<char*>(out), len);
}

// Adding a zero byte after each character gives UTF-16LE for ASCII text only: "ab" becomes 61 00
// 62 00.
inline Buf utf16(std::string_view ascii) {
  Buf out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

inline Buf le32(std::uint32_t v) {
  Buf s;
  cfb_fixtures::put32(s, v);
  return s;
}

// Stretches the password: the first digest covers salt and password, and each round then hashes
// the round number followed by the previous digest. With zero spins the first digest is returned
// as it is.
inline Buf iterate(std::string_view md, std::string_view password, std::string_view salt, std::uint32_t spins) {
  Buf h = digest(md, {salt, utf16(password)});
  // The views in the list stay valid during the call: the temporary from le32 lives to the end of
  // the statement, and h is replaced after digest() has returned.
  for (std::uint32_t i = 0; i < spins; ++i) h = digest(md, {le32(i), h});
  return h;
}

// Cuts or fills to exactly n bytes. A 20-byte SHA1 digest made into a 32-byte key gets 12 bytes of
// 0x36, while a 64-byte SHA512 digest loses its second half.
inline Buf fit(Buf b, std::size_t n) {
  b.resize(n, '\x36');
  return b;
}

// AES over whole blocks, no padding; ECB when iv is empty.
inline Buf aes(std::string_view key, std::string_view iv, std::string_view data) {
  const EVP_CIPHER* c = nullptr;
  bool ecb = iv.empty();
  switch (key.size()) {
    case 16: c = ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc(); break;
    case 24: c = ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc(); break;
    // Sizes other than 16 and 24 end up here, so the key must then have 32 bytes.
    default: c = ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc(); break;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     ecb ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()));
  // With padding off, whole blocks come out of the update call at once, so the output is as long
  // as the input and no final call is needed. The input must be a multiple of 16 bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Buf out(data.size(), '\0');
  int len = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Rounds up with zeros: 904 bytes become 912, while 16 bytes or none stay as they are.
inline Buf pad16(Buf b) {
  b.resize((b.size() + 15) / 16 * 16, '\0');
  return b;
}

inline std::string b64(std::string_view in) {
  // Four characters for each started group of three bytes, plus one for the zero that
  // EVP_EncodeBlock writes at the end. For 16 bytes that is 25, of which the returned count of 24
  // is kept.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Repeatable filler: each byte is 7 more than the one before, wrapping at 256, so different seeds
// give different salts and keys.
inline Buf bytes(std::size_t n, char seed) {
  Buf b(n, '\0');
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>(seed + 7 * i);
  return b;
}

// The spin count, salt size and key size drive the real encryption. The text overrides change just
// what the descriptor says, so the two can disagree on purpose.
struct Agile {
  std::string hash = "SHA512";
  std::uint32_t key_bits = 256;
  std::uint32_t spin = 100'000;
  std::size_t salt_size = 16;
  // Descriptor text to splice in for crafted cases: "{KEYDATA}" attrs and "{ENCKEY}" attrs.
  std::string key_data_extra;
  // Goes in directly after the last attribute's closing quote, so it has to begin with a blank.
  std::string enc_key_extra;
  std::string spin_text;      // overrides spinCount when set
  std::string salt_text;      // overrides the key encryptor's saltValue when set
  bool certificate_only = false;
};

inline std::string md_name(std::string_view hash) {
  if (hash == "SHA1") return "SHA1";
  if (hash == "SHA256") return "SHA256";
  if (hash == "SHA384") return "SHA384";
  // A name not listed here is hashed as SHA512 but still written to the descriptor unchanged, so a
  // file with an unknown hash name can be built.
  return "SHA512";
}

// The EncryptedPackage stream of `plain` under the secret key, segment by segment; the
// encrypted byte count is a whole number of blocks.
inline Buf agile_package(std::string_view plain, std::string_view key, std::string_view md, std::string_view salt) {
  Buf out;
  std::uint64_t size = plain.size();
  // The stream starts with the unencrypted plain size in eight bytes, low half first. It tells the
  // reader how much of the padded last block to drop.
  cfb_fixtures::put32(out, static_cast<std::uint32_t>(size));
  cfb_fixtures::put32(out, static_cast<std::uint32_t>(size >> 32));
  for (std::size_t at = 0, block = 0; at < plain.size(); at += 4096, ++block) {
    Buf seg = pad16(Buf(plain.substr(at, 4096)));
    // Each segment has its own IV, the digest of salt and segment number cut to 16 bytes. Only the
    // last segment can need padding, as 4096 is a multiple of 16.
    out += aes(key, fit(digest(md, {salt, le32(static_cast<std::uint32_t>(block))}), 16), seg);
  }
  return out;
}

// EncryptionInfo (4.4) and EncryptedPackage of an Agile file.
inline std::pair<Buf, Buf> agile_streams(std::string_view plain, std::string_view password, const Agile& o = {}) {
  const std::string md = md_name(o.hash);
  const std::size_t kb = o.key_bits / 8;
  // The first salt goes into the segment IVs of the package, the second into the password
  // derivation. Only the second changes its length with the options.
  const Buf kd_salt = bytes(16, 'k'), ke_salt = bytes(o.salt_size, 's');
  // This key encrypts the package. The password doesn't touch the package directly; it just gives
  // the key that wraps this one.
  const Buf secret = bytes(kb, 'S');
  const Buf h = iterate(md, password, ke_salt, o.spin);
  const Buf iv = fit(ke_salt, 16);
  // Each wrapped value has its own key, made from the stretched password and an eight-byte
  // constant, while the IV is the same for all three.
  auto enc = [&](std::string_view block, std::string_view value) {
    Buf key = fit(digest(md, {h, block}), kb);
    return aes(key, iv, pad16(Buf(value)));
  };
  const Buf verifier = bytes(o.salt_size, 'v');
  const Buf evhi = enc(std::string_view("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", 8), verifier);
  // Together with the encrypted verifier this lets a reader test the password: it decrypts both,
  // hashes the verifier and compares.
  const Buf evhv = enc(std::string_view("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", 8), digest(md, {verifier}));
  const Buf ekv = enc(std::string_view("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8), secret);
  const std::size_t hs = digest(md, {""}).size();
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                    "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
                    "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
                    "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">";
  xml += "<keyData saltSize=\"16\" blockSize=\"16\" keyBits=\"" + std::to_string(o.key_bits) + "\" hashSize=\"" +
         std::to_string(hs) + "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" +
         o.hash + "\" saltValue=\"" + b64(kd_salt) + "\"" + o.key_data_extra + "/>";
  xml += "<dataIntegrity encryptedHmacKey=\"AAAA\" encryptedHmacValue=\"AAAA\"/><keyEncryptors>";
  if (o.certificate_only) {
    xml += "<keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
           "<c:encryptedKey encryptedKeyValue=\"AAAA\" x509Certificate=\"AAAA\" certVerifier=\"AAAA\"/></keyEncryptor>";
  } else {
    xml += "<keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"><p:encryptedKey "
           "spinCount=\"" + (o.spin_text.empty() ? std::to_string(o.spin) : o.spin_text) + "\" saltSize=\"" +
           std::to_string(o.salt_size) + "\" blockSize=\"16\" keyBits=\"" + std::to_string(o.key_bits) +
           "\" hashSize=\"" + std::to_string(hs) +
           "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + o.hash +
           "\" saltValue=\"" + (o.salt_text.empty() ? b64(ke_salt) : o.salt_text) +
           "\" encryptedVerifierHashInput=\"" + b64(evhi) + "\" encryptedVerifierHashValue=\"" + b64(evhv) +
           "\" encryptedKeyValue=\"" + b64(ekv) + "\"" + o.enc_key_extra + "/></keyEncryptor>";
  }
  xml += "</keyEncryptors></encryption>";
  Buf info = "\x04\x00\x04\x00\x40\x00\x00\x00";
  // The explicit length keeps the zero bytes among these eight; the XML follows them directly.
  info = std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8) + xml;
  return {info, agile_package(plain, secret, md, kd_salt)};
}

inline std::string agile(std::string_view plain, std::string_view password, const Agile& o = {}) {
  auto [info, package] = agile_streams(plain, password, o);
  return cfb_fixtures::file({{"EncryptionInfo", info}, {"EncryptedPackage", package}});
}

// alg and alg_hash are just header text here: the encryption is AES with SHA1 whatever they say.
// salt_size is likewise only the stated size, as the salt written has 16 bytes.
struct Standard {
  std::uint32_t flags = 0x24;
  std::uint32_t alg = 0x660E;
  std::uint32_t alg_hash = 0x8004;
  std::uint32_t key_bits = 128;
  std::uint32_t salt_size = 16;
  std::uint16_t major = 4;
  std::uint16_t minor = 2;
};

inline Buf standard_key(std::string_view password, std::string_view salt, std::size_t key_bytes) {
  Buf h = iterate("SHA1", password, salt, 50'000);
  Buf hf = digest("SHA1", {h, le32(0)});
  Buf b1(64, '\x36'), b2(64, '\x5c');
  // The digest changes the first 20 bytes of each block and the other 44 keep their fill. Hashing
  // both blocks gives 40 bytes, enough for the longest key of 32.
  for (std::size_t i = 0; i < hf.size(); ++i) {
    b1[i] = static_cast<char>(b1[i] ^ hf[i]);
    b2[i] = static_cast<char>(b2[i] ^ hf[i]);
  }
  Buf key = digest("SHA1", {b1}) + digest("SHA1", {b2});
  return key.substr(0, key_bytes);
}

inline std::pair<Buf, Buf> standard_streams(std::string_view plain, std::string_view password, const Standard& o = {}) {
  const Buf salt = bytes(16, 'n');
  const std::size_t kb = o.key_bits / 8;
  // A size AES doesn't have, such as 64 bits, gets a filler key, so the file can still be built
  // and the header still states the odd size.
  const Buf key = kb == 16 || kb == 24 || kb == 32 ? standard_key(password, salt, kb) : Buf(16, 'x');
  const Buf verifier = bytes(16, 'V');
  Buf vh = digest("SHA1", {verifier});
  // The 20-byte digest is filled with zeros to two whole blocks; the size written before it
  // further down remains 20.
  vh.resize(32, '\0');
  Buf info;
  cfb_fixtures::put16(info, o.major);
  cfb_fixtures::put16(info, o.minor);
  cfb_fixtures::put32(info, o.flags);
  Buf header;
  cfb_fixtures::put32(header, o.flags);
  cfb_fixtures::put32(header, 0);
  cfb_fixtures::put32(header, o.alg);
  cfb_fixtures::put32(header, o.alg_hash);
  cfb_fixtures::put32(header, o.key_bits);
  cfb_fixtures::put32(header, 0x18);
  cfb_fixtures::put32(header, 0);
  cfb_fixtures::put32(header, 0);
  header += utf16("Test Provider") + std::string(2, '\0');
  // The header's size comes before the header, which is why it is built in a buffer of its own.
  cfb_fixtures::put32(info, static_cast<std::uint32_t>(header.size()));
  info += header;
  cfb_fixtures::put32(info, o.salt_size);
  info += salt;
  info += aes(key, "", verifier);
  cfb_fixtures::put32(info, 20);
  info += aes(key, "", vh);
  Buf package;
  cfb_fixtures::put32(package, static_cast<std::uint32_t>(plain.size()));
  cfb_fixtures::put32(package, 0);
  package += aes(key, "", pad16(Buf(plain)));
  return {info, package};
}

inline std::string standard(std::string_view plain, std::string_view password, const Standard& o = {}) {
  auto [info, package] = standard_streams(plain, password, o);
  return cfb_fixtures::file({{"EncryptionInfo", info}, {"EncryptedPackage", package}});
}

}  // namespace crypto_fixtures
