/*
 * Turns one 8-byte block into its enciphered form and back, and parses the hexadecimal text of the
 * key both directions take. Each direction loads the block into two 32-bit words, mixes them with
 * four key words and a running sum, and stores them. Deciphering retraces the enciphering steps
 * backwards, so shifts, key words and sums must stay matched between the two loops.
 */
#include "kestrix/model/TeaCipher.h"

namespace kestrix {

namespace {

constexpr uint32_t Delta = 0x9E3779B9u;
constexpr int Cycles = 16;

uint32_t BigEndianWord(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void PutBigEndianWord(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

uint32_t KeyWord(const TeaKey& key, int n) {
    const uint8_t* p = key.data() + 4 * n;
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

} // namespace

void TeaEncipher(uint8_t* out, const uint8_t* in, const TeaKey& key) {
    // Both halves are in locals before anything is stored, which lets out and in be the same
    // block.
    uint32_t y = BigEndianWord(in);
    uint32_t z = BigEndianWord(in + 4);
    const uint32_t k0 = KeyWord(key, 0), k1 = KeyWord(key, 1), k2 = KeyWord(key, 2), k3 = KeyWord(key, 3);
    uint32_t sum = 0;
    for (int n = 0; n < Cycles; ++n) {
        sum += Delta;
        y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
        z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    }
    PutBigEndianWord(out, y);
    PutBigEndianWord(out + 4, z);
}

void TeaDecipher(uint8_t* out, const uint8_t* in, const TeaKey& key) {
    uint32_t y = BigEndianWord(in);
    uint32_t z = BigEndianWord(in + 4);
    const uint32_t k0 = KeyWord(key, 0), k1 = KeyWord(key, 1), k2 = KeyWord(key, 2), k3 = KeyWord(key, 3);
    // Starts one Delta high because the loop subtracts first: 17 * Delta becomes 16 * Delta, the
    // last sum of enciphering, and the final pass uses Delta. The product wraps modulo 2^32, as
    // the repeated additions do.
    uint32_t sum = Delta * (Cycles + 1);
    for (int n = 0; n < Cycles; ++n) {
        sum -= Delta;
        // z is undone first, since enciphering changed it last, using the y still held here.
        z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
        y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    }
    PutBigEndianWord(out, y);
    PutBigEndianWord(out + 4, z);
}

std::optional<TeaKey> TeaKeyFromHex(std::string_view hex) {
    if (hex.size() != 32)
        return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    TeaKey key{};
    for (size_t i = 0; i < 16; ++i) {
        const int hi = nibble(hex[2 * i]);
        const int lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Upper and lower case mix freely: "1F" or "1f" gives 1 * 16 + 15 = 31.
        key[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return key;
}

} // namespace kestrix
