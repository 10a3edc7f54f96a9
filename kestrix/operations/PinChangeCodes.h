#pragma once
// What a note of a PIN change needs to try the key's codes at its next reading: the PIN code the
// key answered to before the change and the one the change gives it, and for a key of the master
// type the master PINs the change leaves in its memory (variables 808 and 809). The note never
// holds them in clear: they are sealed with the installation's key-memory cipher key, in the form
// the key's own memory keeps them (the key cipher, chained from a random first block), and opened
// only by the worker that tries them.
#include "kestrix/model/TeaCipher.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrix::operations {

// A key's PIN code as the unit takes it: its password and its two PINs.
struct PinCode {
    std::array<uint8_t, 3> password{};
    uint16_t pin1 = 0;
    uint16_t pin2 = 0;

    bool operator==(const PinCode&) const = default;
};

struct PinChangeCodes {
    PinCode before; // the key's code before the change
    PinCode after;  // the code the change writes
    // A key of the master type: the master PINs (808, 809) the change writes in its memory.
    std::optional<std::array<uint16_t, 2>> masterPins;

    bool operator==(const PinChangeCodes&) const = default;

    // The codes sealed with the key: hexadecimal text, a different one at each call; empty when
    // the system gives no random bytes.
    std::string Seal(const TeaKey& key) const;
    // The codes of a sealed text; nullopt for a text that is not one, or sealed with another key.
    static std::optional<PinChangeCodes> Open(const std::string& sealed, const TeaKey& key);
};

// Which of a PIN change's codes a key opened with, as the question about its note tells it.
enum class PinsOpened {
    None,   // no code of the note (or the note names none)
    Before, // the code before the change only: it does not hold the change
    After,  // the code the change writes only: it holds the change
    Same,   // the change leaves the code as it was (a master): its memory tells
};

} // namespace kestrix::operations
