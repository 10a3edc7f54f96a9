/*
 * Packs a PIN change's codes into 24 bytes, enciphers them as three chained 8-byte blocks behind a
 * random one, and writes the 32 bytes as 64 hexadecimal digits; Open takes the same steps
 * backwards. Both rely on one layout: the code before at 0, the code after at 7, the master PIN
 * flag at 14, those PINs at 15 to 18, the check at 19 to 23. An offset changed in one must change
 * in the other.
 */
#include "kestrix/operations/PinChangeCodes.h"

#include <cstring>
#include <sys/random.h>

namespace kestrix::operations {

namespace {

constexpr size_t kBlock = 8;
constexpr size_t kBlocks = 3; // the codes and a check, after the random first block
// The terminating zero counts: five bytes from offset 19 end exactly at 24, the three blocks'
// size.
constexpr char kCheck[] = "PINS";

// Fills seven bytes, each PIN high byte first (0x1234 goes in as 12 34); CodeAt must read the same
// order.
void PutCode(uint8_t* at, const PinCode& code) {
    std::memcpy(at, code.password.data(), 3);
    at[3] = static_cast<uint8_t>(code.pin1 >> 8);
    at[4] = static_cast<uint8_t>(code.pin1);
    at[5] = static_cast<uint8_t>(code.pin2 >> 8);
    at[6] = static_cast<uint8_t>(code.pin2);
}

PinCode CodeAt(const uint8_t* at) {
    PinCode code;
    std::memcpy(code.password.data(), at, 3);
    code.pin1 = static_cast<uint16_t>(at[3] << 8 | at[4]);
    code.pin2 = static_cast<uint16_t>(at[5] << 8 | at[6]);
    return code;
}

} // namespace

std::string PinChangeCodes::Seal(const TeaKey& key) const {
    std::array<uint8_t, kBlock*(kBlocks + 1)> bytes{};
    // The first block random, so that the same codes never read the same twice.
    if (getrandom(bytes.data(), kBlock, 0) != static_cast<ssize_t>(kBlock))
        return std::string();
    uint8_t* plain = bytes.data() + kBlock;
    PutCode(plain, before);
    PutCode(plain + 7, after);
    // Without master PINs, bytes 14 to 18 stay zero, and Open takes flag 0 as none.
    if (masterPins) {
        plain[14] = 1;
        plain[15] = static_cast<uint8_t>((*masterPins)[0] >> 8);
        plain[16] = static_cast<uint8_t>((*masterPins)[0]);
        plain[17] = static_cast<uint8_t>((*masterPins)[1] >> 8);
        plain[18] = static_cast<uint8_t>((*masterPins)[1]);
    }
    std::memcpy(plain + 19, kCheck, sizeof kCheck);
    // Goes forward, since each block is mixed with the enciphered one before it; block 0 stays as
    // drawn, for Open to start from.
    for (size_t b = 1; b <= kBlocks; ++b) {
        uint8_t* block = bytes.data() + b * kBlock;
        for (size_t i = 0; i < kBlock; ++i)
            block[i] ^= block[i - kBlock];
        TeaEncipher(block, block, key);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::optional<PinChangeCodes> PinChangeCodes::Open(const std::string& sealed, const TeaKey& key) {
    std::array<uint8_t, kBlock*(kBlocks + 1)> bytes{};
    if (sealed.size() != bytes.size() * 2)
        return std::nullopt;
    // Lower-case digits give -1 and so refuse the text: Seal writes capitals only.
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = digit(sealed[2 * i]), low = digit(sealed[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::array<uint8_t, kBlock * kBlocks> plain{};
    for (size_t b = 0; b < kBlocks; ++b) {
        uint8_t* out = plain.data() + b * kBlock;
        // Deciphered into a separate buffer, because the XOR below needs the preceding block still
        // enciphered.
        TeaDecipher(out, bytes.data() + (b + 1) * kBlock, key);
        for (size_t i = 0; i < kBlock; ++i)
            out[i] ^= bytes[b * kBlock + i];
    }
    // Another key shows here, as a check that does not come out.
    if (std::memcmp(plain.data() + 19, kCheck, sizeof kCheck) != 0 || plain[14] > 1)
        return std::nullopt;
    PinChangeCodes codes;
    codes.before = CodeAt(plain.data());
    codes.after = CodeAt(plain.data() + 7);
    if (plain[14] == 1)
        codes.masterPins = std::array<uint16_t, 2>{static_cast<uint16_t>(plain[15] << 8 | plain[16]),
                                                   static_cast<uint16_t>(plain[17] << 8 | plain[18])};
    return codes;
}

} // namespace kestrix::operations
