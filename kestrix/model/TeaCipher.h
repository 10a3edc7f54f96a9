#pragma once
// The key-memory block cipher: TEA with 16 cycles on one 8-byte block. Block words are
// big-endian, key words little-endian. The 16-byte key belongs to the installation.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrix {

using TeaKey = std::array<uint8_t, 16>;
using TeaBlock = std::array<uint8_t, 8>;

// Out and in may be the same block.
void TeaEncipher(uint8_t* out, const uint8_t* in, const TeaKey& key);
void TeaDecipher(uint8_t* out, const uint8_t* in, const TeaKey& key);

// A key written as 32 hexadecimal digits, the 16 bytes in stored order; nullopt otherwise.
std::optional<TeaKey> TeaKeyFromHex(std::string_view hex);

} // namespace kestrix
