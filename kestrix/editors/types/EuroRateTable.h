#pragma once
// The irrevocable euro conversion rates of the national currencies, one row per item of the
// editors' currency list (position 0: no currency), and the scaling of a rate typed for an
// undefined currency between how it is shown and how it is stored.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/ui/UiText.h"

class QComboBox;

namespace kestrix::editors {

class CVarEdit;

struct EuroRate {
    int position;
    int32_t rate; // the rate is rate / 10^decimals
    int decimals;
};

inline constexpr std::array<EuroRate, 12> EuroRateTable = {{
    {0, 1, 0},
    {1, 403399, 4},
    {2, 195583, 5},
    {3, 166386, 3},
    {4, 655957, 5},
    {5, 787564, 6},
    {6, 193627, 2},
    {7, 220371, 5},
    {8, 137603, 4},
    {9, 200482, 3},
    {10, 594573, 5},
    {11, 340750, 3},
}};

// The currency list's item names, in position order: messages of the chosen language, and the
// names a language file without them leaves in English.
inline constexpr std::array<int, 12> EuroCurrencyNameMsgs = {286, 287, 288, 289, 290, 291,
                                                             292, 293, 389, 390, 391, 392};
inline constexpr std::array<const char*, 12> EuroCurrencyNames = {
    "Undefined",          "Belgian and Luxembourg franc",
    "German mark",        "Spanish peseta",
    "French franc",       "Irish pound",
    "Italian lira",       "Dutch guilder",
    "Austrian schilling", "Portuguese escudo",
    "Finnish markka",     "Greece dracma",
};

// The position of the first row with exactly this rate and number of decimals.
std::optional<int> FindEuroRate(int32_t rate, int decimals);

// A rate as a whole number and its number of decimals (0 to 6).
struct ScaledRate {
    int32_t rate = 0;
    int decimals = 0;
    bool operator==(const ScaledRate&) const = default;
};
// For an undefined currency the stored rate counts the national currency's smallest units
// (10^-N of a unit, N the national decimals) per euro cent: the stored decimals are the shown
// ones plus (2 - N), kept within 0 to 6 by scaling the whole number (dividing truncates).
ScaledRate ShiftRateForDisplay(ScaledRate stored, int nationalDecimals);
ScaledRate ShiftRateForStore(ScaledRate shown, int nationalDecimals);

// Fills an empty currency list with the names of the chosen language (texts: the message table).
void FillCurrencyList(QComboBox* currencies, const platform::ui::TextLookup& texts);
// The position chosen in a currency list, or 255 when none is.
int CurrencyListPosition(const QComboBox* currencies);
// Puts a listed currency's rate into the rate edit and its decimals into the decimals list.
void ShowEuroRate(const EuroRate& row, CVarEdit& rate, QComboBox& decimals);

} // namespace kestrix::editors
