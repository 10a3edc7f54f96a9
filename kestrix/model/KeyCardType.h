#pragma once
// The 27 key/card types: description file, configuration file extension and the message that
// names each, and the small tests on types, device types and programmer kinds.
#include <cstdint>

namespace kestrix {

constexpr int FirstKeyCardType = 1;
constexpr int LastKeyCardType = 27;

struct KeyCardTypeInfo {
    const char* descriptionFile; // under "\KeyDesc\"
    const char* extension;       // null for types 25 to 27
    int nameMessage;
};

// The table entry of a type 1..27, or null.
const KeyCardTypeInfo* GetKeyCardTypeInfo(int type);

// 0 for types 7, 8, 9 and 21 to 24, else 1.
int IsTypeSupported(int type);
// 1 for types 3, 4, 12 and 13.
int IsEuroType(int type);
// Types 5 to 9 carry no user code.
bool IsTypeWithoutUserCode(int type);
// 1 for the card device types 32, 64 and 128 (as 8 bits).
int IsCardKind(int deviceType);
// 1 for the programmer kinds 2 and 4 (as 8 bits).
int IsType2or4(int value);

} // namespace kestrix
