#pragma once
// Password-encrypted OOXML packages (Standard and Agile encryption): the descriptors
// read without a password, the key derivation and the decryption. Never encrypts.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/package.h"

namespace xlsx::xml {
struct El;
}

namespace xlsx::crypto {

using Bytes = std::span<const std::uint8_t>;
using Buffer = package::Bytes;

struct DecryptError {
  enum class Kind : std::uint8_t { WrongPassword, Unsupported, Damaged };
  Kind kind = Kind::Damaged;
  std::string detail;  // the scheme's name (Unsupported) or what is damaged (Damaged)

  static DecryptError wrong_password() { return {Kind::WrongPassword, {}}; }
  static DecryptError unsupported(std::string name) { return {Kind::Unsupported, std::move(name)}; }
  static DecryptError damaged(std::string detail) { return {Kind::Damaged, std::move(detail)}; }
  bool operator==(const DecryptError&) const = default;
};

template <class T>
using Result = std::expected<T, DecryptError>;

inline constexpr std::uint32_t kMaxSpinCount = 10'000'000;

enum class Scheme : std::uint8_t { Standard, Agile };

class Hash {
 public:
  enum class Kind : std::uint8_t { Sha1, Sha256, Sha384, Sha512 };
  constexpr Hash(Kind k = Kind::Sha1) : kind_(k) {}
  static Result<Hash> from_name(std::string_view name);
  Kind kind() const noexcept { return kind_; }
  std::size_t size() const noexcept;
  // The digest of the parts' concatenation.
  Buffer digest(std::initializer_list<Bytes> parts) const;
  bool operator==(const Hash&) const = default;

 private:
  Kind kind_;
};

struct Params {
  Buffer salt;             // 1 to 64 bytes
  std::size_t key_bytes = 16;  // 16, 24 or 32
  Hash hash;

  static Result<Params> read(const xml::El& el);
  // The IV of a segment: digest of (salt, block number), fitted to 16 bytes.
  Buffer iv(std::uint32_t block) const;
  bool operator==(const Params&) const = default;
};

struct StandardHeader {
  Buffer salt;                    // 16 bytes
  Buffer encrypted_verifier;      // 16 bytes
  Buffer encrypted_verifier_hash; // 32 bytes
  std::size_t key_bytes = 16;
};

struct AgileDescriptor {
  Params key_data;
  Params key_encryptor;
  std::uint32_t spin_count = 0;
  Buffer encrypted_verifier_hash_input;
  Buffer encrypted_verifier_hash_value;
  Buffer encrypted_key_value;
};

// The EncryptionInfo and EncryptedPackage streams, in this order.
Result<std::pair<Buffer, Buffer>> streams(Bytes file);
// The scheme and the rest of the EncryptionInfo stream that describes it.
Result<std::pair<Scheme, Bytes>> scheme(Bytes info);
Result<StandardHeader> standard_header(Bytes rest);
Result<AgileDescriptor> agile_descriptor(Bytes rest);
// Lenient: white space and "=" anywhere are skipped, trailing bits dropped.
Result<Buffer> base64(std::string_view text);

// Everything that can be checked without the password.
Result<void> check_encryption(Bytes file);
// The plain package bytes.
Result<Buffer> decrypt(Bytes file, std::string_view password);

// H0 = digest(salt, password as UTF-16LE); then spin times H = digest(i LE32, H).
Buffer iterated_hash(Hash hash, std::string_view password, Bytes salt, std::uint32_t spin_count);

// The stated size and the encrypted bytes after the 8-byte size.
Result<std::pair<std::uint64_t, Bytes>> package_parts(Bytes package);

// AES decryption over whole blocks, in place, no block fill.
class Aes {
 public:
  static Result<Aes> make(Bytes key);
  Aes(Aes&&) noexcept;
  Aes& operator=(Aes&&) noexcept;
  ~Aes();
  Result<void> decrypt_ecb(std::span<std::uint8_t> data) const;
  Result<void> decrypt_cbc(Bytes iv, std::span<std::uint8_t> data) const;

 private:
  struct Impl;
  explicit Aes(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xlsx::crypto
