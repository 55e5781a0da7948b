/*
 * Draws six-digit codes and 256-bit tokens from OpenSSL's random generator, writes tokens and
 * SHA-256 digests as lower-case hexadecimal, and compares secrets in constant time.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace share {

namespace {

template <size_t N>
std::array<unsigned char, N> random_bytes() {
  std::array<unsigned char, N> bytes{};
  // A failed draw throws rather than return bytes that aren't random.
  if (RAND_bytes(bytes.data(), N) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

std::string hex(const unsigned char* bytes, size_t len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < len; ++i) {
    // High nibble first, so the byte 0xA5 becomes "a5"; the text is twice as long as the input.
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string random_code() {
  // Rejection sampling keeps every code equally likely.
  constexpr uint32_t kRange = 1000000;
  // kLimit is 4294000000, the largest multiple of 1000000 not above UINT32_MAX; draws at or above
  // it are redrawn so each of the million residues has exactly 4294 draws behind it.
  constexpr uint32_t kLimit = UINT32_MAX - UINT32_MAX % kRange;
  for (;;) {
    auto b = random_bytes<4>();
    uint32_t v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    if (v >= kLimit) continue;
    std::string code = std::to_string(v % kRange);
    // Left-pads to six digits: 42 becomes "000042".
    return std::string(6 - code.size(), '0') + code;
  }
}

std::string random_token() {
  auto bytes = random_bytes<32>();
  return hex(bytes.data(), bytes.size());
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(digest, len);
}

bool same_secret(std::string_view a, std::string_view b) {
  // Texts of different lengths answer false at once; only equal lengths reach the constant-time
  // compare.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace share
