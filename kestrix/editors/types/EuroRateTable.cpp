/*
 * Finds listed euro rates, moves a rate's decimals between shown and stored form, and serves the
 * controls that present them. Display and store shift by opposite amounts, so a round trip keeps
 * the value unless digits were cut off.
 */
#include "kestrix/editors/types/EuroRateTable.h"

#include <QComboBox>

#include "kestrix/editors/CVarEdit.h"

namespace kestrix::editors {

namespace {

constexpr int MaxRateDecimals = 6;

// Moves the decimals by `shift`, scaling the whole number where they would leave 0 to 6.
ScaledRate Shift(ScaledRate r, int shift) {
    // With 6 decimals, 123456 shifted by 1 would need 7, so it becomes 12345 with 6. With 1
    // decimal, 5 shifted by -2 becomes 50 with 0.
    int n = r.decimals + shift;
    while (n > MaxRateDecimals) {
        r.rate /= 10;
        --n;
    }
    while (n < 0) {
        r.rate *= 10;
        ++n;
    }
    r.decimals = n;
    return r;
}

} // namespace

// Both numbers must match: 195583 with 5 decimals gives position 2, but the equal 1955830 with 6
// gives nothing.
std::optional<int> FindEuroRate(int32_t rate, int decimals) {
    for (const EuroRate& row : EuroRateTable)
        if (row.rate == rate && row.decimals == decimals)
            return row.position;
    return std::nullopt;
}

ScaledRate ShiftRateForDisplay(ScaledRate stored, int nationalDecimals) {
    if (stored.rate == 0 || nationalDecimals == 2)
        return stored;
    return Shift(stored, nationalDecimals - 2);
}

ScaledRate ShiftRateForStore(ScaledRate shown, int nationalDecimals) {
    if (nationalDecimals == 2)
        return shown;
    return Shift(shown, 2 - nationalDecimals);
}

// A list that already has items is left alone, so repeated calls add no duplicates.
void FillCurrencyList(QComboBox* currencies, const platform::ui::TextLookup& texts) {
    if (!currencies || currencies->count() != 0)
        return;
    for (size_t i = 0; i < EuroCurrencyNameMsgs.size(); ++i) {
        const QString name = texts(EuroCurrencyNameMsgs[i]);
        currencies->addItem(name.isEmpty() ? QString::fromLatin1(EuroCurrencyNames[i]) : name);
    }
}

int CurrencyListPosition(const QComboBox* currencies) {
    const int position = currencies ? currencies->currentIndex() : -1;
    return position < 0 ? 255 : position;
}

void ShowEuroRate(const EuroRate& row, CVarEdit& rate, QComboBox& decimals) {
    rate.SetScaledText(QString::number(row.rate));
    // The decimals list is indexed by the number of decimals, so its items must start at 0.
    decimals.setCurrentIndex(row.decimals);
    rate.SetDecimals(row.decimals);
}

} // namespace kestrix::editors
