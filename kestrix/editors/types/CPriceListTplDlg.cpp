/*
 * Edits a price list with its discounts, extra prices, codes and currency conversion data.
 * OnInitDialog fills the combos, binds the controls to variables, loads them and sets m_bound, the
 * flag that the handlers, UpdateControls and StoreControls test first. A currency pick sets the
 * rate and its decimals from a table and decides whether the user may edit them. StoreControls
 * validates the page, stores it and then stamps the checksums.
 */
#include "kestrix/editors/types/CPriceListTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/types/EuroRateTable.h"
#include "kestrix/editors/types/PageLayout.h"

#include <QComboBox>
#include <QLineEdit>
#include <vector>

namespace kestrix::editors {

using namespace platform::ui;
using namespace pagelayout;

namespace {

using D = CPriceListTplDlg;

constexpr uint16_t RateDecimalsVar = 100, RateVar = 101, CurrencyVar = 102, PriceVar = 200, DiscountVar = 220;
constexpr int PriceDecimals = 2;

// Checksum variables with the first and last variable of the span each covers.
struct ChecksumSpan {
    uint16_t checksum, first, last;
};
// Each span ends at its own checksum's id. The last one, 100 to 250, also takes in the rate
// decimals, rate and currency (100 to 102), not just the prices.
constexpr ChecksumSpan Checksums[] = {
    {600, 200, 600}, {601, 207, 601}, {602, 220, 602}, {603, 226, 603}, {250, 100, 250}};

// The position in this list is the number of decimals: position 3, "####.###", has three. The
// combo index is used directly as that number, so the order must stay.
const char* const RateDecimalsItems[] = {"#######",  "######.#", "#####.##", "####.###",
                                         "###.####", "##.#####", "#.######"};

} // namespace

CPriceListTplDlg::CPriceListTplDlg(const EditorArgs& a)
    : CVarPageDlg(Template(), *a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind, a.checksumFlag,
                  *a.context, a.parent) {
    // Qt emits activated only when the user picks an item, so filling and loading the combos in
    // OnInitDialog does not run these handlers.
    if (auto* combo = Item<QComboBox>(IDC_DPP))
        QObject::connect(combo, &QComboBox::activated, this, [this] { OnSelChangeDpp(); });
    if (auto* combo = Item<QComboBox>(IDC_CURRENCY))
        QObject::connect(combo, &QComboBox::activated, this, [this] { OnSelChangeCurrency(); });
}

std::unique_ptr<CVarPageDlg> CPriceListTplDlg::Make(const EditorArgs& args) {
    return std::make_unique<CPriceListTplDlg>(args);
}

DialogTemplate CPriceListTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr uint32_t Number = S::Number | S::Right;
    DialogTemplate t = BaseTemplate(IDD);
    PlaceFrame(t, QSize(400, 281));
    const Column sec{13, 85, 100, 70};
    const Column conv{13, 85, 100, 130};
    AddSecurityBox(t);
    t.controls.push_back({1241, K::GroupBox, QRect(7, 104, 230, 45), "GENERAL", 548});
    AddRow(t, sec, 116, 1044, "&Operator Code:", 534, IDC_OPERATOR_CODE, K::Edit, Number, 270);
    AddRow(t, sec, 131, 1045, "&Location Code:", 590, IDC_LOCATION_CODE, K::Edit, Number, 271);
    t.controls.push_back({1264, K::GroupBox, QRect(7, 153, 230, 60), "CONVERTION INFO", 630});
    AddRow(t, conv, 165, 1065, "C&urrency description:", 559, IDC_CURRENCY, K::Combo, S::None, 311);
    AddRow(t, conv, 180, 1062, "&DPP:", 560, IDC_DPP, K::Combo, S::None, 248);
    AddRow(t, conv, 195, 1063, "&Convertion Rate:", 483, IDC_RATE, K::Edit, Number, 313);
    t.controls.push_back({1244, K::GroupBox, QRect(244, 25, 149, 165), "EURO LISTS", 570});
    t.controls.push_back({1257, K::Static, QRect(268, 36, 55, 8), "Prices", 571});
    t.controls.push_back({1246, K::Static, QRect(329, 36, 55, 8), "Discounts", 572});
    // Control ids run with the row: prices take 1071 to 1080 and discounts 1085 to 1094. An
    // eleventh row would give a price the id 1081, which is IDC_MILK.
    for (int i = 0; i < Rows; ++i) {
        const int y = 48 + 14 * i;
        t.controls.push_back({-1, K::Static, QRect(250, y + 2, 16, 8), std::to_string(i + 1) + ":"});
        t.controls.push_back({IDC_PRICE1 + i, K::Edit, QRect(268, y, 55, 12), "", -1, Number, 321});
        t.controls.push_back({IDC_DISCOUNT1 + i, K::Edit, QRect(329, y, 55, 12), "", -1, Number, 322});
    }
    t.controls.push_back({1223, K::GroupBox, QRect(244, 194, 149, 60), "VALUES", 567});
    const Column extra{250, 80, 333, 51};
    AddRow(t, extra, 206, 1153, "Extra &milk price:", 631, IDC_MILK, K::Edit, Number, 425);
    AddRow(t, extra, 221, 1154, "Extra &sugar price:", 632, IDC_SUGAR, K::Edit, Number, 426);
    AddRow(t, extra, 236, 1155, "Cup d&iscount:", 633, IDC_CUP_DISCOUNT, K::Edit, Number, 427);
    return t;
}

int CPriceListTplDlg::CurrencyPosition() const {
    return CurrencyListPosition(Item<QComboBox>(IDC_CURRENCY));
}

bool CPriceListTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    FillCurrencyList(Item<QComboBox>(IDC_CURRENCY), Texts());
    if (auto* combo = Item<QComboBox>(IDC_DPP); combo && combo->count() == 0)
        for (const char* item : RateDecimalsItems)
            combo->addItem(item);
    if (!ShowTypeTitle())
        return false;
    const CMemVar* rateDecimals = FindMemVarById(m_source, RateDecimalsVar);
    // Set before the rate is bound and loaded as an Amount. A stored value outside 0 to 6 has no
    // entry in the list and is not applied.
    if (rateDecimals && rateDecimals->GetValue(0) >= 0 && rateDecimals->GetValue(0) <= 6)
        SetAmountDecimals(rateDecimals->GetValue(0));
    std::vector<VarBinding> b = SecurityBoxBindings();
    b.insert(b.end(), {
                          {IDC_CURRENCY, CurrencyVar, 0, BindKind::ComboIndex, 0, 1065},
                          {IDC_DPP, RateDecimalsVar, 0, BindKind::ComboIndex, 0, 1062},
                          {IDC_RATE, RateVar, 0, BindKind::Amount, 0, 1063},
                          {IDC_OPERATOR_CODE, 16, 0, BindKind::Edit, 0, 1044},
                          {IDC_LOCATION_CODE, 17, 0, BindKind::Edit, 0, 1045},
                      });
    // Row 3 (i = 2) binds control 1073 to variable 202 and control 1087 to variable 222.
    for (int i = 0; i < Rows; ++i) {
        b.push_back({IDC_PRICE1 + i, static_cast<uint16_t>(PriceVar + i), 0, BindKind::Edit, PriceDecimals});
        b.push_back(
            {IDC_DISCOUNT1 + i, static_cast<uint16_t>(DiscountVar + i), 0, BindKind::Edit, PriceDecimals});
    }
    b.push_back({IDC_MILK, 210, 0, BindKind::Edit, PriceDecimals, 1153});
    b.push_back({IDC_SUGAR, 211, 0, BindKind::Edit, PriceDecimals, 1154});
    b.push_back({IDC_CUP_DISCOUNT, 212, 0, BindKind::Edit, PriceDecimals, 1155});
    BindControls(b);
    LoadControls();
    // Set only after binding and loading, because the methods that test it dereference bound
    // controls without a null check.
    m_bound = true;
    for (const ChecksumSpan& c : Checksums)
        CheckGroupChecksum(c.checksum, c.first); // a failure is told once, when OK stamps them again
    // A currency stored as undefined is recognised by its rate.
    const CMemVar* rate = FindMemVarById(m_source, RateVar);
    // Position 0 is the undefined currency. Selecting the match from code does not emit activated,
    // so the loaded rate and decimals are not rewritten; the UpdateControls call below then locks
    // them if the position is a listed one.
    if (CurrencyPosition() == 0 && rateDecimals && rate)
        if (const std::optional<int> found = FindEuroRate(rate->GetValue(0), rateDecimals->GetValue(0)))
            Item<QComboBox>(IDC_CURRENCY)->setCurrentIndex(*found);
    UpdateControls();
    return true;
}

void CPriceListTplDlg::UpdateControls() {
    if (!m_bound)
        return;
    for (int i = 0; i < Rows; ++i) {
        Bound(IDC_PRICE1 + i)->Enable(true);
        Bound(IDC_DISCOUNT1 + i)->Enable(true);
    }
    Bound(IDC_CURRENCY)->Enable(true);
    const int position = CurrencyPosition();
    // Positions 1 to 11 take their rate from the table, so rate and decimals are open to editing
    // only for another choice.
    const bool listed = position >= 1 && position <= 11;
    Bound(IDC_RATE)->Enable(!listed);
    Bound(IDC_DPP)->Enable(!listed);
    for (const int id : {IDC_OPERATOR_CODE, IDC_LOCATION_CODE, IDC_MILK, IDC_SUGAR, IDC_CUP_DISCOUNT})
        Bound(id)->Enable(true);
}

void CPriceListTplDlg::OnSelChangeDpp() {
    if (!m_bound)
        return;
    const int position = Item<QComboBox>(IDC_DPP)->currentIndex();
    if (position < 0)
        return;
    SetAmountDecimals(position);
    Bound<CVarEdit>(IDC_RATE)->SetDecimals(position);
}

void CPriceListTplDlg::OnSelChangeCurrency() {
    if (!m_bound)
        return;
    const int position = CurrencyPosition();
    // The range test also guards the table index. At other positions the rate and decimals shown
    // are kept and merely become editable.
    if (position >= 1 && position <= 11) {
        ShowEuroRate(EuroRateTable[position], *Bound<CVarEdit>(IDC_RATE), *Item<QComboBox>(IDC_DPP));
    }
    UpdateControls();
}

// Returns 1 when the page is unbound or a check fails, and 0 once the values are stored and the
// checksums stamped. The checks all come before the first Store, so a rejected page has not been
// stored in part.
int CPriceListTplDlg::StoreControls() {
    if (!m_bound)
        return 1;
    for (const int id : {IDC_PIN1, IDC_PIN2, IDC_ACCESS_KEY1, IDC_ACCESS_KEY2, IDC_OPERATOR_CODE,
                         IDC_LOCATION_CODE, IDC_RATE})
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    for (int i = 0; i < Rows; ++i)
        if (Bound<CVarEdit>(IDC_PRICE1 + i)->Validate() != 0 ||
            Bound<CVarEdit>(IDC_DISCOUNT1 + i)->Validate() != 0)
            return 1;
    for (int i = 0; i < Rows; ++i) {
        auto* discount = Bound<CVarEdit>(IDC_DISCOUNT1 + i);
        // Price and discount are bound with the same two decimals, so their raw values compare
        // directly. A discount equal to its price passes. The message gives i + 1, the row number
        // shown on the page.
        if (discount->GetRawValue() > Bound<CVarEdit>(IDC_PRICE1 + i)->GetRawValue()) {
            m_context.boxes.MessageBox(this, m_context.Format(MsgDiscountAbovePrice, i + 1), MB_OK);
            FocusAndSelect(discount);
            return 1;
        }
    }
    for (const int id : {IDC_MILK, IDC_SUGAR, IDC_CUP_DISCOUNT})
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    for (const int id : {IDC_PIN1, IDC_PIN2, IDC_ACCESS_KEY1, IDC_ACCESS_KEY2, IDC_OPERATOR_CODE,
                         IDC_LOCATION_CODE, IDC_MILK, IDC_SUGAR, IDC_CUP_DISCOUNT})
        Bound(id)->Store();
    for (int i = 0; i < Rows; ++i) {
        Bound(IDC_PRICE1 + i)->Store();
        Bound(IDC_DISCOUNT1 + i)->Store();
    }
    for (const int id : {IDC_RATE, IDC_DPP, IDC_CURRENCY})
        Bound(id)->Store();
    // The last currency of the table is stored as undefined: its rate finds it again.
    const int position = CurrencyPosition();
    // Position 11 is written as 0 after the combo's own Store, which would otherwise overwrite the
    // 0. At the next opening OnInitDialog sees position 0 and looks the currency up by rate and
    // decimals.
    if (position > 10 && position != 255)
        SetVarValueById(m_source, CurrencyVar, 0, 0);
    // Stamped last, so that the checksums are made from the values just stored, including a
    // currency reset to 0.
    for (const ChecksumSpan& c : Checksums)
        StoreGroupChecksum(c.checksum, c.first, c.last);
    return 0;
}

} // namespace kestrix::editors
