/*
 * Answers questions about key and card types from a fixed table and a few number tests.
 * GetKeyCardTypeInfo is the range-checked way into the table; the other functions do not consult
 * it and accept any number.
 */
#include "kestrix/model/KeyCardType.h"

namespace kestrix {

namespace {
// The position in the table is the type number minus 1, so rows must not be reordered: type 14
// reads row 13, ClearAudit.txt. An added type also needs LastKeyCardType raised.
constexpr KeyCardTypeInfo TypeTable[LastKeyCardType] = {
    {"User1.txt", "US1", 75},         {"User2.txt", "US2", 76},         {"Euro1.txt", "EU1", 77},
    {"Euro2.txt", "EU2", 78},         {"UserEuro.txt", "UEV", 92},      {"CvrtEuro.txt", "CE1", 79},
    {"ReadKr.txt", "RKR", 80},        {"ProgramKr.txt", "PKR", 81},     {"EraseKr.txt", "EKR", 93},
    {"NoLoc1.txt", "LU1", 82},        {"NoLoc2.txt", "LU2", 83},        {"NoLocEuro1.txt", "LE1", 84},
    {"NoLocEuro2.txt", "LE2", 85},    {"ClearAudit.txt", "CLA", 86},    {"LoadBlock.txt", "CBL", 87},
    {"LoadCredit.txt", "CCR", 88},    {"TestVend.txt", "VDP", 89},      {"Audit.txt", "ADT", 91},
    {"DispRF.txt", "DRF", 94},        {"CreditSurvey.txt", "CRS", 95},  {"DisplayCnt.txt", "DCN", 734},
    {"ClearVendCnt.txt", "CVC", 735}, {"ClearCashCnt.txt", "CCC", 730}, {"RestoreMaxCash.txt", "RMC", 731},
    {"Access.txt", nullptr, 96},      {"Access.txt", nullptr, 97},      {"Tolv.txt", nullptr, 712},
};
} // namespace

const KeyCardTypeInfo* GetKeyCardTypeInfo(int type) {
    if (type < FirstKeyCardType || type > LastKeyCardType)
        return nullptr;
    return &TypeTable[type - 1];
}

// Numbers outside the table, such as 0 or 28, also give 1, so this is no range check.
int IsTypeSupported(int type) {
    switch (type) {
    case 7:
    case 8:
    case 9:
    case 21:
    case 22:
    case 23:
    case 24:
        return 0;
    default:
        return 1;
    }
}

int IsEuroType(int type) {
    return (type == 3 || type == 4 || type == 12 || type == 13) ? 1 : 0;
}

bool IsTypeWithoutUserCode(int type) {
    return type >= 5 && type <= 9;
}

int IsCardKind(int deviceType) {
    // Only the low 8 bits count: 288 is 256 + 32 and passes as 32.
    const uint8_t v = static_cast<uint8_t>(deviceType);
    return (v == 32 || v == 64 || v == 128) ? 1 : 0;
}

int IsType2or4(int value) {
    const uint8_t v = static_cast<uint8_t>(value);
    return (v == 2 || v == 4) ? 1 : 0;
}

} // namespace kestrix
