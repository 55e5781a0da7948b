// Random codes and tokens from the system's cryptographic source, and the
// hashes under which they are stored.
#pragma once

#include <string>
#include <string_view>

namespace share {

// Six decimal digits, uniformly drawn.
std::string random_code();
// 256 random bits as hexadecimal text.
std::string random_token();
// Lower-case hexadecimal SHA-256.
std::string sha256_hex(std::string_view text);
// Compares without leaking where two texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace share
