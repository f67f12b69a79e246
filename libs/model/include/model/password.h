#pragma once
// Stored protection-password hashes: the iterated SHA-2 form of the current
// file formats and the 16-bit verifier of the legacy ones. A password is only
// ever hashed, never kept.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/json.h"

namespace model::password {

// Spin counts above this, from a file, are refused rather than computed: each unit is one
// digest, and ten times the count new hashes use still checks in well under a second.
inline constexpr std::uint32_t kMaxSpinCount = 1'000'000;
inline constexpr std::uint32_t kNewSpinCount = 100'000;
inline constexpr std::size_t kNewSaltBytes = 16;

enum class Digest : std::uint8_t { Sha256, Sha384, Sha512 };

// H0 = H(salt || UTF-16LE password); H(i+1) = H(H(i) || i as u32 LE); result H(n).
std::vector<std::uint8_t> iterated(Digest d, std::string_view password, std::span<const std::uint8_t> salt,
                                   std::uint32_t spin_count);

// The legacy 16-bit verifier of a password (every UTF-16 unit takes part).
std::uint16_t legacy_verifier(std::string_view password);

// `bytes` random bytes from the operating system's secure generator.
std::expected<std::vector<std::uint8_t>, std::string> random_salt(std::size_t bytes = kNewSaltBytes);

struct LegacyHash {
  std::uint16_t verifier = 0;
  friend bool operator==(const LegacyHash&, const LegacyHash&) = default;
};

struct IteratedHash {
  std::string algorithm;
  std::string hash;  // Base64
  std::string salt;  // Base64
  std::uint32_t spin_count = 0;
  friend bool operator==(const IteratedHash&, const IteratedHash&) = default;
};

class PasswordHash {
 public:
  PasswordHash() = default;
  explicit PasswordHash(LegacyHash h) : form_(h) {}
  explicit PasswordHash(IteratedHash h) : form_(std::move(h)) {}

  // SHA-512, spin count 100000, with the given salt.
  static PasswordHash new_sha512(std::string_view password, std::span<const std::uint8_t> salt);
  // The same with a fresh 16-byte salt from the secure generator; fails only when it cannot supply one.
  static std::expected<PasswordHash, std::string> new_sha512(std::string_view password);

  // True or false, or why the stored hash cannot be used.
  std::expected<bool, std::string> verify(std::string_view password) const;

  bool is_legacy() const noexcept { return std::holds_alternative<LegacyHash>(form_); }
  const LegacyHash* legacy() const noexcept { return std::get_if<LegacyHash>(&form_); }
  const IteratedHash* iterated() const noexcept { return std::get_if<IteratedHash>(&form_); }

  friend bool operator==(const PasswordHash&, const PasswordHash&) = default;

 private:
  std::variant<LegacyHash, IteratedHash> form_;
};

// {"Legacy": n} or {"Iterated": {"algorithm", "hash", "salt", "spin_count"}}.
void to_json(nlohmann::ordered_json& j, const PasswordHash& h);

}  // namespace model::password

namespace model {
template <>
std::expected<password::PasswordHash, std::string> from_json<password::PasswordHash>(const nlohmann::ordered_json&);
}  // namespace model
