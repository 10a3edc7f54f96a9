#pragma once
// The key or card presented to the simulated unit: its kind (the byte command D0 reports), its
// memory image, and the codes it accepts. Later media (audit keys, Mifare cards) extend this.
#include <array>
#include <cstdint>
#include <vector>

namespace progsim {

// A key code as command D1 carries it: three bytes, then the two 16-bit words (high byte first).
using KeyCode = std::array<uint8_t, 7>;

inline KeyCode MakeKeyCode(uint8_t b1, uint8_t b2, uint8_t b3, uint16_t wordSentFirst,
                           uint16_t wordSentSecond) {
    return {b1,
            b2,
            b3,
            static_cast<uint8_t>(wordSentFirst >> 8),
            static_cast<uint8_t>(wordSentFirst & 0xFF),
            static_cast<uint8_t>(wordSentSecond >> 8),
            static_cast<uint8_t>(wordSentSecond & 0xFF)};
}

struct Medium {
    uint8_t kind = 1; // one bit set: 1 ordinary key, 2 maker key, 8 audit key, 32/64/128 cards ...
    std::vector<uint8_t> memory = std::vector<uint8_t>(1024, 0xFF);
    std::vector<KeyCode> codes;  // codes that D1 accepts
    bool writeNeedsCode = false; // writes are refused until D1 presented one of the codes
    int loggedSector = -1;       // a card's sector opened by the last login (CardMedia.h)
};

} // namespace progsim
