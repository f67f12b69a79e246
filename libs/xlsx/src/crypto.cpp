// Encrypted OOXML packages: descriptors (readable without a password), key derivation,
// password verification and decryption. Digests and AES come from OpenSSL; this file
// adds the schemes around them.
#include "xlsx/crypto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "binary_codes.h"
#include "core/text.h"
#include "xlsx/cfb.h"
#include "xlsx/xml.h"

namespace xlsx::crypto {

namespace {
namespace crypto_detail {

// Decrypts a password-protected package held in a compound file. decrypt pulls out the descriptor
// and package streams, picks Standard or Agile from the version, and passes the remaining
// descriptor bytes to the matching routine. Both routines hash the password with a salt many
// times, derive AES keys, and test a stored verifier before touching the package. check_encryption
// runs the same stream, version and descriptor steps without a password. Descriptor bytes travel
// as views, so the stream buffers must outlive them, and the failures detected travel back as
// DecryptError values inside Result.
constexpr std::uint8_t kBlockVerifierInput[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
// The three block constants turn one password hash into three different AES keys, so each must
// stay paired with its own encrypted field in decrypt_agile.
constexpr std::uint8_t kBlockVerifierValue[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr std::uint8_t kBlockKeyValue[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
constexpr std::string_view kPasswordUri = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// Agile restarts CBC with a new IV every 4096 plaintext bytes. The size is a multiple of 16, so a
// full segment is whole AES blocks.
constexpr std::size_t kSegment = 4096;
// StandardHeader gets no spin count from the descriptor, so this fixed count applies; Agile reads
// its own.
constexpr std::uint32_t kStandardSpins = 50'000;

// Writes the low byte first whatever the host's byte order: 0x00000102 becomes 02 01 00 00. The
// round counters and segment numbers that get hashed depend on this layout.
void put_le32(std::uint8_t out[4], std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The enumerator's numeric value indexes the table, so the table's order must follow Hash::Kind.
// Holding fetched digests spares iterated_hash an algorithm lookup in every round.
const EVP_MD* md_of(Hash::Kind k) {
  // Fetched once for the process and never freed.
  static const EVP_MD* const kMds[4] = {EVP_MD_fetch(nullptr, "SHA1", nullptr), EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                        EVP_MD_fetch(nullptr, "SHA384", nullptr),
                                        EVP_MD_fetch(nullptr, "SHA512", nullptr)};
  return kMds[static_cast<int>(k)];
}

// Frees the digest context on every return path. Copying is deleted because two owners would free
// the same pointer.
struct MdCtx {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  MdCtx() = default;
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
  ~MdCtx() { EVP_MD_CTX_free(p); }
};

// Cut to n bytes, or extended with 0x36.
Buffer fit(Buffer b, std::size_t n) {
  b.resize(n, 0x36);
  return b;
}

// Passwords are hashed as UTF-16LE with no byte order mark or terminator. U+1F600 becomes the
// surrogates D83D DE00, so the bytes 3D D8 00 DE.
Buffer utf16le(std::string_view utf8) {
  Buffer out;
  out.reserve(utf8.size() * 2);
  auto unit = [&](char32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    int step = core::text::utf8_step(utf8, i);
    // A step of zero or less marks bytes that don't decode: one U+FFFD replaces them and the index
    // moves by at least one, so the loop always ends.
    if (step <= 0) {
      unit(0xFFFD);
      i += static_cast<std::size_t>(step < 0 ? -step : 1);
      continue;
    }
    auto c = static_cast<unsigned char>(utf8[i]);
    // Strips the length marker from the lead byte; the loop below then adds six bits from each
    // continuation byte.
    char32_t cp = step == 1 ? c : step == 2 ? (c & 0x1F) : step == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < step; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(step);
    if (cp >= 0x10000) {
      // For 0x1F600 the remainder is 0xF600: its upper bits give 0x3D for the high surrogate and
      // its low ten bits give 0x200 for the low one.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string hex4(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
  return buf;
}

}  // namespace crypto_detail
}  // namespace

// ------------------------------------------------------------------ hashes

Result<Hash> Hash::from_name(std::string_view name) {
  if (name == "SHA1" || name == "SHA-1") return Hash(Kind::Sha1);
  if (name == "SHA256" || name == "SHA-256") return Hash(Kind::Sha256);
  if (name == "SHA384" || name == "SHA-384") return Hash(Kind::Sha384);
  if (name == "SHA512" || name == "SHA-512") return Hash(Kind::Sha512);
  return std::unexpected(DecryptError::unsupported(std::string(name) + " hash"));
}

std::size_t Hash::size() const noexcept {
  switch (kind_) {
    case Kind::Sha1: return 20;
    case Kind::Sha256: return 32;
    case Kind::Sha384: return 48;
    case Kind::Sha512: return 64;
  }
  return 20;
}

// Hashes the parts in order as if they were one joined run of bytes, so callers can put a salt,
// hash or block number together without building a buffer.
Buffer Hash::digest(std::initializer_list<Bytes> parts) const {
  crypto_detail::MdCtx ctx;
  Buffer out(size());
  unsigned len = 0;
  EVP_DigestInit_ex2(ctx.p, crypto_detail::md_of(kind_), nullptr);
  for (Bytes p : parts) EVP_DigestUpdate(ctx.p, p.data(), p.size());
  EVP_DigestFinal_ex(ctx.p, out.data(), &len);
  return out;
}

// The first hash covers salt then password; round i then hashes the four-byte counter i followed
// by the previous digest. A spin_count of 0 returns the first hash unchanged. Both schemes start
// their key derivation here, so the order of the inputs must not change.
Buffer iterated_hash(Hash hash, std::string_view password, Bytes salt, std::uint32_t spin_count) {
  const EVP_MD* md = crypto_detail::md_of(hash.kind());
  crypto_detail::MdCtx ctx;
  const Buffer pw = crypto_detail::utf16le(password);
  std::uint8_t h[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestInit_ex2(ctx.p, md, nullptr);
  EVP_DigestUpdate(ctx.p, salt.data(), salt.size());
  EVP_DigestUpdate(ctx.p, pw.data(), pw.size());
  EVP_DigestFinal_ex(ctx.p, h, &len);
  std::uint8_t buf[4 + EVP_MAX_MD_SIZE];
  for (std::uint32_t i = 0; i < spin_count; ++i) {
    crypto_detail::put_le32(buf, i);
    // The counter sits before the digest, so each round hashes 4 + len bytes: 24 for SHA1, 68 for
    // SHA512. The digest is copied into buf first, which lets the final call overwrite h.
    std::memcpy(buf + 4, h, len);
    EVP_DigestInit_ex2(ctx.p, md, nullptr);
    EVP_DigestUpdate(ctx.p, buf, 4 + len);
    EVP_DigestFinal_ex(ctx.p, h, &len);
  }
  return Buffer(h, h + len);
}

// Gives each package segment its own IV: the digest of the salt and the little-endian segment
// number, fitted to one 16-byte AES block. A 20-byte SHA1 digest loses its last four bytes.
Buffer Params::iv(std::uint32_t block) const {
  std::uint8_t n[4];
  crypto_detail::put_le32(n, block);
  return crypto_detail::fit(hash.digest({salt, Bytes(n, 4)}), 16);
}

// --------------------------------------------------------------------- AES

struct Aes::Impl {
  EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* cbc = EVP_CIPHER_CTX_new();
  ~Impl() {
    EVP_CIPHER_CTX_free(ecb);
    EVP_CIPHER_CTX_free(cbc);
  }
};

Aes::Aes(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Aes::Aes(Aes&&) noexcept = default;
Aes& Aes::operator=(Aes&&) noexcept = default;
// The destructor and the moves are defined here, after Impl is complete, because unique_ptr must
// see the whole type to delete it.
Aes::~Aes() = default;

// The key length alone selects AES-128, AES-192 or AES-256; any length but 16, 24 or 32 bytes is
// an error. Both modes are prepared whichever one the caller goes on to use.
Result<Aes> Aes::make(Bytes key) {
  const EVP_CIPHER* ecb = nullptr;
  const EVP_CIPHER* cbc = nullptr;
  switch (key.size()) {
    case 16: ecb = EVP_aes_128_ecb(), cbc = EVP_aes_128_cbc(); break;
    case 24: ecb = EVP_aes_192_ecb(), cbc = EVP_aes_192_cbc(); break;
    case 32: ecb = EVP_aes_256_ecb(), cbc = EVP_aes_256_cbc(); break;
    default: return std::unexpected(DecryptError::damaged("a " + std::to_string(key.size()) + "-byte AES key"));
  }
  auto impl = std::make_unique<Impl>();
  static const std::uint8_t kZeroIv[16] = {};
  // The IV given here never reaches any data, because decrypt_cbc installs the caller's IV before
  // each run.
  if (!impl->ecb || !impl->cbc || EVP_DecryptInit_ex(impl->ecb, ecb, nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(impl->cbc, cbc, nullptr, key.data(), kZeroIv) != 1)
    return std::unexpected(DecryptError::damaged("the AES cipher is unavailable"));
  // With padding on, OpenSSL would hold back the last block until a final call, which the decrypt
  // methods don't make. With it off, whole blocks come straight out of the update call; the
  // callers trim the surplus bytes themselves.
  EVP_CIPHER_CTX_set_padding(impl->ecb, 0);
  EVP_CIPHER_CTX_set_padding(impl->cbc, 0);
  return Aes(std::move(impl));
}

// Decrypts in place and needs a multiple of 16 bytes; empty input succeeds untouched. The
// initialisation with nulls resets the context but keeps the cipher and key set by make.
Result<void> Aes::decrypt_ecb(std::span<std::uint8_t> data) const {
  if (data.size() % 16 != 0) return std::unexpected(DecryptError::damaged("ciphertext isn't whole AES blocks"));
  if (data.empty()) return {};
  int len = 0;
  EVP_DecryptInit_ex(impl_->ecb, nullptr, nullptr, nullptr, nullptr);
  EVP_DecryptUpdate(impl_->ecb, data.data(), &len, data.data(), static_cast<int>(data.size()));
  return {};
}

// Decrypts in place, starting a fresh chain from iv on each call. Although const, it changes the
// shared context, so two threads must not use one Aes at the same time.
Result<void> Aes::decrypt_cbc(Bytes iv, std::span<std::uint8_t> data) const {
  if (iv.size() != 16) return std::unexpected(DecryptError::damaged("an IV that isn't one AES block"));
  if (data.size() % 16 != 0) return std::unexpected(DecryptError::damaged("ciphertext isn't whole AES blocks"));
  if (data.empty()) return {};
  // Re-initialising with the IV alone keeps the expanded key.
  EVP_DecryptInit_ex(impl_->cbc, nullptr, nullptr, nullptr, iv.data());
  // OpenSSL takes the length as an int, so longer data goes through in pieces of 2^30 bytes. That
  // is a multiple of 16, and the context carries the chain from one piece to the next.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    int len = 0;
    int n = static_cast<int>(std::min(kChunk, data.size() - at));
    EVP_DecryptUpdate(impl_->cbc, data.data() + at, &len, data.data() + at, n);
  }
  return {};
}

// ------------------------------------------------------------ descriptors

Result<Buffer> base64(std::string_view text) {
  Buffer out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r' || ch == ' ' || ch == '=') continue;
    else return std::unexpected(DecryptError::damaged("invalid base64"));
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
      // Keeps only the bits not yet written, so the accumulator never holds more than 12 bits
      // after the next character.
      bits &= (1u << pending) - 1;
    }
  }
  return out;
}

Result<std::pair<Buffer, Buffer>> streams(Bytes file) {
  auto c = cfb::Compound::open(file);
  if (!c) return std::unexpected(DecryptError::damaged(std::move(c.error())));
  auto info = c->root_stream("EncryptionInfo");
  if (!info) return std::unexpected(DecryptError::damaged(std::move(info.error())));
  auto package = c->root_stream("EncryptedPackage");
  if (!package) return std::unexpected(DecryptError::damaged(std::move(package.error())));
  // The package is tested before the descriptor, so a container with neither stream counts as
  // damaged, while one with a package but no EncryptionInfo is reported as rights-management.
  if (!*package) return std::unexpected(DecryptError::damaged("no EncryptedPackage stream"));
  if (!*info) return std::unexpected(DecryptError::unsupported("rights-management"));
  return std::pair<Buffer, Buffer>(std::move(**info), std::move(**package));
}

// Reads the two version halves and returns the bytes after the prefix as a view into info. Agile
// skips 8 bytes and Standard 4, which is where their parsers expect to start.
Result<std::pair<Scheme, Bytes>> scheme(Bytes info) {
  using binary::le16;
  if (info.size() < 4) return std::unexpected(DecryptError::damaged("truncated EncryptionInfo"));
  const std::uint16_t major = le16(info, 0), minor = le16(info, 2);
  if (major == 4 && minor == 4) {
    if (info.size() < 8) return std::unexpected(DecryptError::damaged("truncated EncryptionInfo"));
    return std::pair(Scheme::Agile, info.subspan(8));
  }
  if ((major == 2 || major == 3 || major == 4) && minor == 2) return std::pair(Scheme::Standard, info.subspan(4));
  if ((major == 3 || major == 4) && minor == 3) return std::unexpected(DecryptError::unsupported("Extensible"));
  return std::unexpected(DecryptError::unsupported("version " + std::to_string(major) + "." + std::to_string(minor)));
}

// Offsets count from the flags word: the header size is at 4 and the header itself begins at 8.
// Its length varies, so the salt and verifier are located from the stated size.
Result<StandardHeader> standard_header(Bytes rest) {
  using binary::le32;
  const auto truncated = [] { return std::unexpected(DecryptError::damaged("truncated Standard encryption header")); };
  if (rest.size() < 4) return truncated();
  const std::uint32_t flags = le32(rest, 0);
  if (flags & 0x10) return std::unexpected(DecryptError::unsupported("external"));
  // Both bits of 0x24 must be set: flags of 0x04 alone are reported as RC4.
  if ((flags & 0x24) != 0x24) return std::unexpected(DecryptError::unsupported("RC4"));
  if (rest.size() < 8) return truncated();
  // Held in 64 bits so that h + 8 can't wrap even for a size of 0xFFFFFFFF. The minimum of 20
  // makes the reads up to offset 28 valid.
  const std::uint64_t h = le32(rest, 4);
  if (rest.size() < h + 8 || h < 20) return truncated();
  const std::uint32_t alg = le32(rest, 16), alg_hash = le32(rest, 20), key_bits = le32(rest, 24);
  StandardHeader out;
  // An algorithm of 0 is accepted only with 128 bits. A known AES code paired with the wrong key
  // size is damaged, while an unknown code is unsupported.
  if (key_bits == 128 && (alg == 0 || alg == 0x660E)) out.key_bytes = 16;
  else if (key_bits == 192 && alg == 0x660F) out.key_bytes = 24;
  else if (key_bits == 256 && alg == 0x6610) out.key_bytes = 32;
  else if (alg != 0x660E && alg != 0x660F && alg != 0x6610)
    return std::unexpected(DecryptError::unsupported("cipher 0x" + crypto_detail::hex4(alg)));
  else
    return std::unexpected(DecryptError::damaged("AES with a " + std::to_string(key_bits) + "-bit key"));
  if (alg_hash != 0 && alg_hash != 0x8004)
    return std::unexpected(DecryptError::unsupported("hash 0x" + crypto_detail::hex4(alg_hash)));
  Bytes v = rest.subspan(static_cast<std::size_t>(8 + h));
  if (v.size() < 4 || le32(v, 0) != 16) return std::unexpected(DecryptError::damaged("a Standard salt that isn't 16 bytes"));
  // The 72 bytes are the salt length (4), salt (16), verifier (16), a length that isn't read (4)
  // and the verifier hash (32).
  if (v.size() < 72) return truncated();
  out.salt.assign(v.begin() + 4, v.begin() + 20);
  out.encrypted_verifier.assign(v.begin() + 20, v.begin() + 36);
  out.encrypted_verifier_hash.assign(v.begin() + 40, v.begin() + 72);
  return out;
}

// Reads the attributes shared by keyData and encryptedKey. A missing cipher, chaining mode or hash
// falls back to AES, CBC or SHA1, but blockSize, keyBits and saltValue must be present.
Result<Params> Params::read(const xml::El& el) {
  Params p;
  std::string_view cipher = el.attr("cipherAlgorithm").value_or("AES");
  if (cipher != "AES") return std::unexpected(DecryptError::unsupported(std::string(cipher)));
  std::string_view chaining = el.attr("cipherChaining").value_or("ChainingModeCBC");
  if (chaining != "ChainingModeCBC") return std::unexpected(DecryptError::unsupported("AES " + std::string(chaining)));
  if (el.attr_u32("blockSize") != 16u) return std::unexpected(DecryptError::damaged("an AES block size that isn't 16"));
  // A missing keyBits becomes 0 and fails the test below, so key_bytes can only be 16, 24 or 32.
  const std::uint32_t bits = el.attr_u32("keyBits").value_or(0);
  if (bits != 128 && bits != 192 && bits != 256)
    return std::unexpected(DecryptError::damaged("AES with keyBits " + std::to_string(bits)));
  p.key_bytes = bits / 8;
  auto hash = Hash::from_name(el.attr("hashAlgorithm").value_or("SHA1"));
  if (!hash) return std::unexpected(std::move(hash.error()));
  p.hash = *hash;
  auto salt_text = el.attr("saltValue");
  if (!salt_text) return std::unexpected(DecryptError::damaged("no saltValue"));
  auto salt = base64(*salt_text);
  if (!salt) return std::unexpected(std::move(salt.error()));
  if (salt->empty() || salt->size() > 64) return std::unexpected(DecryptError::damaged("a salt that isn't 1 to 64 bytes"));
  p.salt = std::move(*salt);
  return p;
}

// Collects two parameter sets: key_data for the package itself and key_encryptor for unwrapping
// the package key with the password.
Result<AgileDescriptor> agile_descriptor(Bytes rest) {
  auto root = xml::parse(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  if (!root) return std::unexpected(DecryptError::damaged(root.error().display()));
  AgileDescriptor d;
  const xml::El* key_data = root->child("keyData");
  if (!key_data) return std::unexpected(DecryptError::damaged("no keyData"));
  auto kd = Params::read(*key_data);
  if (!kd) return std::unexpected(std::move(kd.error()));
  d.key_data = std::move(*kd);
  const xml::El* encryptor = nullptr;
  // The first password entry wins and other kinds are passed over. With no such entry, or no
  // keyEncryptors list, the password can't help, so the result is unsupported.
  if (const xml::El* list = root->child("keyEncryptors"))
    for (const xml::El& e : list->kids("keyEncryptor"))
      if (e.attr("uri") == crypto_detail::kPasswordUri) {
        encryptor = &e;
        break;
      }
  if (!encryptor) return std::unexpected(DecryptError::unsupported("certificate"));
  const xml::El* key = encryptor->child("encryptedKey");
  if (!key) return std::unexpected(DecryptError::damaged("no encryptedKey"));
  auto ke = Params::read(*key);
  if (!ke) return std::unexpected(std::move(ke.error()));
  d.key_encryptor = std::move(*ke);
  auto spin = key->attr_u32("spinCount");
  if (!spin) return std::unexpected(DecryptError::damaged("no spinCount"));
  // The time spent hashing grows with this number from the file, so it is capped before
  // iterated_hash can run.
  if (*spin > kMaxSpinCount)
    return std::unexpected(
        DecryptError::damaged("a spin count of " + std::to_string(*spin) + ", more than the " + std::to_string(kMaxSpinCount) + " allowed"));
  d.spin_count = *spin;
  // Only the base64 is checked here. The lengths are tested later, when decrypt_agile decrypts and
  // compares the values.
  for (auto [name, out] : {std::pair{"encryptedVerifierHashInput", &d.encrypted_verifier_hash_input},
                           std::pair{"encryptedVerifierHashValue", &d.encrypted_verifier_hash_value},
                           std::pair{"encryptedKeyValue", &d.encrypted_key_value}}) {
    auto text = key->attr(name);
    if (!text) return std::unexpected(DecryptError::damaged(std::string("no ") + name));
    auto bytes = base64(*text);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    *out = std::move(*bytes);
  }
  return d;
}

// Tells whether decrypt could get as far as needing a password, with the same errors because it
// calls the same parsers. It doesn't look at the package's stated size or contents.
Result<void> check_encryption(Bytes file) {
  auto s = streams(file);
  if (!s) return std::unexpected(std::move(s.error()));
  auto sch = scheme(s->first);
  if (!sch) return std::unexpected(std::move(sch.error()));
  if (sch->first == Scheme::Standard) {
    auto h = standard_header(sch->second);
    if (!h) return std::unexpected(std::move(h.error()));
  } else {
    auto d = agile_descriptor(sch->second);
    if (!d) return std::unexpected(std::move(d.error()));
  }
  return {};
}

// ------------------------------------------------------------- decryption

Result<std::pair<std::uint64_t, Bytes>> package_parts(Bytes package) {
  if (package.size() < 8) return std::unexpected(DecryptError::damaged("truncated EncryptedPackage"));
  const std::uint64_t stated = binary::le64(package, 0);
  // The length test above must come first, since size() - 8 would wrap on a shorter package. A
  // stated size below the bytes present is fine, as the surplus is padding.
  if (stated > package.size() - 8) return std::unexpected(DecryptError::damaged("the package is shorter than its stated size"));
  return std::pair(stated, package.subspan(8));
}

namespace {

// Derives a single AES key from the password and uses it in ECB mode for both the verifier and the
// package.
Result<Buffer> decrypt_standard(Bytes rest, Bytes package, std::string_view password) {
  auto h = standard_header(rest);
  if (!h) return std::unexpected(std::move(h.error()));
  const Hash sha1(Hash::Kind::Sha1);
  Buffer hv = iterated_hash(sha1, password, h->salt, crypto_detail::kStandardSpins);
  const std::uint8_t zero[4] = {};
  Buffer final_hash = sha1.digest({hv, Bytes(zero, 4)});
  std::uint8_t b1[64], b2[64];
  for (std::size_t i = 0; i < 64; ++i) {
    // The 20-byte digest is XORed into the start of two 64-byte blocks; the other 44 bytes stay
    // 0x36 or 0x5C.
    std::uint8_t f = i < final_hash.size() ? final_hash[i] : 0;
    b1[i] = static_cast<std::uint8_t>(0x36 ^ f);
    b2[i] = static_cast<std::uint8_t>(0x5C ^ f);
  }
  Buffer key = sha1.digest({Bytes(b1, 64)});
  Buffer x2 = sha1.digest({Bytes(b2, 64)});
  // The two SHA1 digests make 40 bytes, enough for any key size. A 16-byte key uses only the first
  // digest, while 24 and 32 bytes also draw on the second.
  key.insert(key.end(), x2.begin(), x2.end());
  key.resize(h->key_bytes);
  auto aes = Aes::make(key);
  if (!aes) return std::unexpected(std::move(aes.error()));
  Buffer verifier = h->encrypted_verifier, verifier_hash = h->encrypted_verifier_hash;
  if (auto r = aes->decrypt_ecb(verifier); !r) return std::unexpected(std::move(r.error()));
  if (auto r = aes->decrypt_ecb(verifier_hash); !r) return std::unexpected(std::move(r.error()));
  Buffer check = sha1.digest({verifier});
  // The decrypted hash field has 32 bytes but a SHA1 digest only 20, so the trailing 12 are
  // ignored.
  if (!std::equal(check.begin(), check.end(), verifier_hash.begin())) return std::unexpected(DecryptError::wrong_password());
  auto parts = package_parts(package);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const std::uint64_t stated = parts->first;
  // Rounds up to whole AES blocks: a stated size of 100 decrypts 112 bytes, and the resize at the
  // end drops the last 12.
  const std::uint64_t whole = (stated + 15) / 16 * 16;
  if (parts->second.size() < whole) return std::unexpected(DecryptError::damaged("the package isn't whole AES blocks"));
  Buffer out(parts->second.begin(), parts->second.begin() + static_cast<std::ptrdiff_t>(whole));
  if (auto r = aes->decrypt_ecb(out); !r) return std::unexpected(std::move(r.error()));
  out.resize(static_cast<std::size_t>(stated));
  return out;
}

// The password unlocks a stored key, and that key decrypts the package. Takes over the package
// buffer so it can be decrypted in place and returned.
Result<Buffer> decrypt_agile(Bytes rest, Buffer&& package, std::string_view password) {
  auto d = agile_descriptor(rest);
  if (!d) return std::unexpected(std::move(d.error()));
  const Params& ke = d->key_encryptor;
  const Params& kd = d->key_data;
  const Buffer h = iterated_hash(ke.hash, password, ke.salt, d->spin_count);
  const Buffer iv = crypto_detail::fit(ke.salt, 16);
  auto value = [&](const Buffer& encrypted, const std::uint8_t (&block)[8]) -> Result<Buffer> {
    // A digest shorter than the key is extended: SHA1 with a 32-byte key gives 20 digest bytes and
    // twelve of 0x36. SHA512's 64 bytes are cut instead.
    Buffer key = crypto_detail::fit(ke.hash.digest({h, Bytes(block, 8)}), ke.key_bytes);
    auto aes = Aes::make(key);
    if (!aes) return std::unexpected(std::move(aes.error()));
    Buffer out = encrypted;
    if (auto r = aes->decrypt_cbc(iv, out); !r) return std::unexpected(std::move(r.error()));
    return out;
  };
  auto input = value(d->encrypted_verifier_hash_input, crypto_detail::kBlockVerifierInput);
  if (!input) return std::unexpected(std::move(input.error()));
  auto hash_value = value(d->encrypted_verifier_hash_value, crypto_detail::kBlockVerifierValue);
  if (!hash_value) return std::unexpected(std::move(hash_value.error()));
  // Decrypted values come in whole blocks, so the padding is cut before hashing: with a 20-byte
  // salt, 32 decrypted bytes give 20 to hash.
  const std::size_t n = std::min(input->size(), ke.salt.size());
  const Buffer v = ke.hash.digest({Bytes(input->data(), n)});
  if (hash_value->size() < v.size() || !std::equal(v.begin(), v.end(), hash_value->begin()))
    return std::unexpected(DecryptError::wrong_password());
  auto secret = value(d->encrypted_key_value, crypto_detail::kBlockKeyValue);
  if (!secret) return std::unexpected(std::move(secret.error()));
  // Tested before the resize, which would otherwise lengthen a short value with bytes that aren't
  // part of the key. A 24-byte key normally arrives in 32 bytes and is trimmed.
  if (secret->size() < kd.key_bytes) return std::unexpected(DecryptError::damaged("a short encryptedKeyValue"));
  secret->resize(kd.key_bytes);
  auto aes = Aes::make(*secret);
  if (!aes) return std::unexpected(std::move(aes.error()));
  auto parts = package_parts(package);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const std::uint64_t stated = parts->first;
  Bytes enc = parts->second;
  // The segments the stated size needs are decrypted in place in the stream's own buffer,
  // which then becomes the result: no second package-sized allocation.
  const std::uint64_t segments = (stated + crypto_detail::kSegment - 1) / crypto_detail::kSegment;
  // A stated size of 5000 needs 2 segments, or 8192 bytes. If only 5008 follow the prefix, end is
  // 5008 and the segments are 4096 and 912 bytes. The end never falls below the stated size,
  // because package_parts has checked it.
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(segments * crypto_detail::kSegment, enc.size()));
  std::span<std::uint8_t> body(package.data() + 8, end);
  std::uint64_t block = 0;
  for (std::size_t at = 0; at < body.size(); at += crypto_detail::kSegment, ++block) {
    // The IV takes a 32-bit segment number; going further would wrap to 0 and repeat earlier IVs.
    if (block == (std::uint64_t{1} << 32)) return std::unexpected(DecryptError::damaged("too many segments"));
    const std::size_t len = std::min(crypto_detail::kSegment, body.size() - at);
    if (auto r = aes->decrypt_cbc(kd.iv(static_cast<std::uint32_t>(block)), body.subspan(at, len)); !r)
      return std::unexpected(std::move(r.error()));
  }
  // Slides the plaintext over the 8-byte size prefix. The ranges overlap, so memmove is needed,
  // and enc and body must not be used afterwards.
  std::memmove(package.data(), package.data() + 8, static_cast<std::size_t>(stated));
  package.resize(static_cast<std::size_t>(stated));
  return std::move(package);
}

}  // namespace

Result<Buffer> decrypt(Bytes file, std::string_view password) {
  // s owns the descriptor bytes that sch->second views, so it must stay alive until the chosen
  // routine returns. Only the Agile branch moves the package out of it.
  auto s = streams(file);
  if (!s) return std::unexpected(std::move(s.error()));
  auto sch = scheme(s->first);
  if (!sch) return std::unexpected(std::move(sch.error()));
  if (sch->first == Scheme::Standard) return decrypt_standard(sch->second, s->second, password);
  return decrypt_agile(sch->second, std::move(s->second), password);
}

}  // namespace xlsx::crypto
