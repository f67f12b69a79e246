/*
 * Creates password hashes and checks passwords against stored ones, in two forms: a salted digest
 * repeated many times, and a 16-bit legacy verifier. Both work on the password's UTF-16LE bytes,
 * held in a buffer that wipes itself. Creating a hash draws a salt, runs the iterated digest and
 * keeps the result in base64 with its algorithm name and spin count, which is what verification
 * needs to repeat the calculation. Failures come back as message text in std::expected, apart from
 * a plain mismatch, which is a false result.
 */
#include "model/password.h"


#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/text.h"
#include "json_traits.h"
#include "model/b64.h"

namespace model::password {

namespace {
namespace password_detail {

constexpr std::string_view kDamaged = "the stored password hash is damaged";

// UTF-16LE bytes of the password; the buffer is wiped when it goes away.
struct Utf16Buffer {
  std::vector<std::uint8_t> bytes;
  std::size_t units = 0;
  explicit Utf16Buffer(std::string_view pw) {
    // Reserved up front because a regrowing vector would leave an unwiped copy of the password in
    // freed memory. A UTF-8 byte yields at most one two-byte unit.
    bytes.reserve(pw.size() * 2 + 4);
    std::size_t i = 0;
    while (i < pw.size()) {
      char32_t cp = core::text::next_cp(pw, i);
      auto unit = [&](std::uint32_t u) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        ++units;
      };
      // Code points above 0xFFFF become a surrogate pair: U+1F600 gives v = 0xF600, so the units
      // are 0xD83D and 0xDE00, and `units` grows by two.
      if (cp >= 0x10000) {
        std::uint32_t v = cp - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
      } else {
        unit(cp);
      }
    }
  }
  ~Utf16Buffer() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  Utf16Buffer(const Utf16Buffer&) = delete;
  Utf16Buffer& operator=(const Utf16Buffer&) = delete;
};

const EVP_MD* md_of(Digest d) {
  switch (d) {
    case Digest::Sha256: return EVP_sha256();
    case Digest::Sha384: return EVP_sha384();
    case Digest::Sha512: return EVP_sha512();
  }
  return EVP_sha512();
}

// Rotates left within 15 bits: bit 14 returns as bit 0 and bit 15 is always clear, so 0x4001
// becomes 0x0003.
std::uint16_t rot15(std::uint16_t h) { return static_cast<std::uint16_t>(((h << 1) & 0x7FFF) | ((h >> 14) & 1)); }

}  // namespace password_detail
}  // namespace

// Hashes salt then password, then hashes the previous digest plus the round number `spin_count`
// times; a count of 0 returns the first digest. No limit applies here, so callers bound the count.
std::vector<std::uint8_t> iterated(Digest d, std::string_view password, std::span<const std::uint8_t> salt,
                                   std::uint32_t spin_count) {
  using namespace password_detail;
  Utf16Buffer pw(password);
  const EVP_MD* md = md_of(d);
  unsigned len = static_cast<unsigned>(EVP_MD_get_size(md));
  // One buffer: the digest followed by the 4-byte counter; every round hashes it in place.
  std::uint8_t buf[EVP_MAX_MD_SIZE + 4];
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned out_len = 0;
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, salt.data(), salt.size());
  EVP_DigestUpdate(ctx, pw.bytes.data(), pw.bytes.size());
  EVP_DigestFinal_ex(ctx, buf, &out_len);
  for (std::uint32_t i = 0; i < spin_count; ++i) {
    // The counter is little-endian whatever the machine's byte order: round 258 appends 02 01 00
    // 00.
    buf[len] = static_cast<std::uint8_t>(i);
    buf[len + 1] = static_cast<std::uint8_t>(i >> 8);
    buf[len + 2] = static_cast<std::uint8_t>(i >> 16);
    buf[len + 3] = static_cast<std::uint8_t>(i >> 24);
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, buf, len + 4);
    EVP_DigestFinal_ex(ctx, buf, &out_len);
  }
  EVP_MD_CTX_free(ctx);
  std::vector<std::uint8_t> out(buf, buf + len);
  OPENSSL_cleanse(buf, sizeof buf);
  return out;
}

// Folds the units from last to first, then mixes in their count and a constant. For "a", h becomes
// 0x61, rotates to 0xC2, and 0xC2 ^ 1 ^ 0xCE4B gives 0xCE88; an empty password gives 0xCE4B.
std::uint16_t legacy_verifier(std::string_view password) {
  using namespace password_detail;
  Utf16Buffer pw(password);
  std::uint16_t h = 0;
  for (std::size_t k = pw.units; k-- > 0;) {
    std::uint16_t u = static_cast<std::uint16_t>(pw.bytes[2 * k] | (pw.bytes[2 * k + 1] << 8));
    // A unit contributes its low byte, or its high byte when the low one is zero: U+0100 counts as
    // 0x01.
    std::uint16_t v = (u & 0xFF) != 0 ? (u & 0xFF) : (u >> 8);
    h = static_cast<std::uint16_t>(rot15(h) ^ v);
  }
  return static_cast<std::uint16_t>(rot15(h) ^ static_cast<std::uint16_t>(pw.units) ^ 0xCE4B);
}

std::expected<std::vector<std::uint8_t>, std::string> random_salt(std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  if (bytes > 0 && RAND_bytes(out.data(), static_cast<int>(bytes)) != 1)
    return std::unexpected(std::string("the system's random number generator is not available"));
  return out;
}

// The result depends only on the password and the given salt; the overload below draws a fresh
// salt, so equal passwords get different hashes.
PasswordHash PasswordHash::new_sha512(std::string_view password, std::span<const std::uint8_t> salt) {
  auto digest = password::iterated(Digest::Sha512, password, salt, kNewSpinCount);
  IteratedHash h{"SHA-512", b64::encode(digest), b64::encode(salt), kNewSpinCount};
  OPENSSL_cleanse(digest.data(), digest.size());
  return PasswordHash(std::move(h));
}

std::expected<PasswordHash, std::string> PasswordHash::new_sha512(std::string_view password) {
  auto salt = random_salt(kNewSaltBytes);
  if (!salt) return std::unexpected(salt.error());
  return new_sha512(password, *salt);
}

// False means a wrong password; an error means the stored record could not be checked at all.
std::expected<bool, std::string> PasswordHash::verify(std::string_view password) const {
  using password_detail::kDamaged;
  if (const auto* l = legacy()) return legacy_verifier(password) == l->verifier;
  const IteratedHash& it = *iterated();
  if (it.algorithm.empty()) return std::unexpected(std::string(kDamaged));
  // Checked before any hashing, since each spin costs one digest round and the count comes from
  // the stored record.
  if (it.spin_count > kMaxSpinCount)
    return std::unexpected(
        "the password uses a spin count of " + std::to_string(it.spin_count) + ", more than the " +
                      std::to_string(kMaxSpinCount) + " allowed");
  auto hash = b64::decode(it.hash);
  auto salt = b64::decode(it.salt);
  if (!hash || !salt) return std::unexpected(std::string(kDamaged));
  // Spelling variants such as "sha_512" match too, while the error message quotes the name as
  // stored.
  std::string norm = core::text::ascii_upper(it.algorithm);
  for (char& c : norm)
    if (c == '_') c = '-';
  Digest d;
  if (norm == "SHA-512") d = Digest::Sha512;
  else if (norm == "SHA-384") d = Digest::Sha384;
  else if (norm == "SHA-256") d = Digest::Sha256;
  else return std::unexpected("passwords hashed with " + it.algorithm + " aren't supported");
  auto got = password::iterated(d, password, *salt, it.spin_count);
  // Sizes are compared first because CRYPTO_memcmp reads got.size() bytes from both sides; its
  // running time does not reveal where they differ.
  bool same = got.size() == hash->size() && CRYPTO_memcmp(got.data(), hash->data(), got.size()) == 0;
  OPENSSL_cleanse(got.data(), got.size());
  return same;
}

void to_json(nlohmann::ordered_json& j, const PasswordHash& h) { jsonio::put(j, h); }

}  // namespace model::password

// Stands outside model::password because a specialisation must be declared in a namespace
// enclosing its template, which belongs to model.
template <>
std::expected<model::password::PasswordHash, std::string> model::from_json<model::password::PasswordHash>(
    const nlohmann::ordered_json& j) {
  return model::jsonio::read<model::password::PasswordHash>(j);
}
