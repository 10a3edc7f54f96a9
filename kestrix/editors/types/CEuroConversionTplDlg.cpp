/*
 * Builds and runs the page that edits a currency conversion key. Template lays out the controls,
 * OnInitDialog binds them to variables of m_source and loads them, and UpdateControls enables them
 * by the chosen currency and list mode. For an undefined currency the rate has one scaling when
 * shown and another when stored, and OnInitDialog and StoreControls convert between them.
 * StoreControls makes its checks before it writes. The selection handlers, UpdateControls and
 * StoreControls depend on m_bound, which stays false until the bindings exist.
 */
#include "kestrix/editors/types/CEuroConversionTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/CVarRadio.h"
#include "kestrix/editors/types/EuroRateTable.h"
#include "kestrix/editors/types/PageLayout.h"

#include <QComboBox>
#include <QLineEdit>
#include <vector>

namespace kestrix::editors {

using namespace platform::ui;
using namespace pagelayout;

namespace {

using D = CEuroConversionTplDlg;

constexpr uint16_t RateDecimalsVar = 100, RateVar = 101, CurrencyVar = 102, NcuDecimalsVar = 106;
// First variable of each list; row i adds i, so the 14 prices take 200 to 213 and the discounts
// 220 to 233.
constexpr uint16_t PriceVar = 200, DiscountVar = 220;
constexpr int EuroDecimals = 2;

// The list index is itself the number of decimals: "####.###" is item 3 and has three. The index
// is bound to RateDecimalsVar, so reordering the items would change the meaning of stored values.
const char* const RateDecimalsItems[] = {"#######",  "######.#", "#####.##", "####.###",
                                         "###.####", "##.#####", "#.######"};
const char* const NcuDecimalsItems[] = {"#####", "####.#", "###.##", "##.###", "#.####"};

} // namespace

CEuroConversionTplDlg::CEuroConversionTplDlg(const EditorArgs& a)
    : CVarPageDlg(Template(), *a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind, a.checksumFlag,
                  *a.context, a.parent) {
    // QComboBox::activated fires on a user's choice and not on setCurrentIndex, so when
    // OnInitDialog selects a recognised currency, the rate just loaded is not replaced from the
    // table.
    if (auto* combo = Item<QComboBox>(IDC_DPP))
        QObject::connect(combo, &QComboBox::activated, this, [this] { OnSelChangeDpp(); });
    if (auto* combo = Item<QComboBox>(IDC_CURRENCY))
        QObject::connect(combo, &QComboBox::activated, this, [this] { OnSelChangeCurrency(); });
    for (const int id : {IDC_REPLACE_LISTS, IDC_SYSTEM_LISTS, IDC_CONVERT_LISTS, IDC_CONVERT_USER_KEYS})
        OnCommand(id, [this] { UpdateControls(); });
    SetToolTipLookup([this](int id) { return id == IDC_REPLACE_LISTS ? JoinedTip(315, 316) : QString(); });
}

std::unique_ptr<CVarPageDlg> CEuroConversionTplDlg::Make(const EditorArgs& args) {
    return std::make_unique<CEuroConversionTplDlg>(args);
}

DialogTemplate CEuroConversionTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr uint32_t Number = S::Number | S::Right;
    DialogTemplate t = BaseTemplate(IDD);
    PlaceFrame(t, QSize(550, 276));
    const Column a{13, 85, 100, 130};
    const Column b{250, 90, 344, 54};
    AddSecurityBox(t);
    t.controls.push_back({-1, K::GroupBox, QRect(7, 104, 230, 75), ""});
    t.controls.push_back({IDC_CONVERT_USER_KEYS, K::Check, QRect(13, 104, 10, 10), "", -1, S::Disabled, 312});
    t.controls.push_back({1341, K::Static, QRect(25, 105, 150, 8), "Convert user keys/cards", 558});
    AddRow(t, a, 117, 1065, "C&urrency description:", 559, IDC_CURRENCY, K::Combo, S::None, 311);
    AddRow(t, a, 132, 1062, "&DPP:", 560, IDC_DPP, K::Combo, S::None, 248);
    AddRow(t, a, 147, 1063, "&Convertion Rate:", 483, IDC_RATE, K::Edit, Number, 313);
    AddRow(t, a, 162, 1067, "DPP NCU:", 861, IDC_NCU_DPP, K::Combo, S::None, 862);
    t.controls.push_back({1243, K::GroupBox, QRect(7, 183, 230, 64), "LISTS FLAGS", 561});
    t.controls.push_back(
        {IDC_REPLACE_LISTS, K::Radio, QRect(13, 195, 215, 10), "Replace lists", 563, S::Group});
    t.controls.push_back(
        {IDC_SYSTEM_LISTS, K::Radio, QRect(13, 208, 215, 10), "Use system Euro lists", 564, S::None, 317});
    t.controls.push_back(
        {IDC_UNUSED_LISTS, K::Radio, QRect(13, 234, 215, 10), "Unused", -1, S::Hidden | S::Disabled});
    t.controls.push_back(
        {IDC_CONVERT_LISTS, K::Radio, QRect(13, 221, 215, 10), "Convert system lists", 565, S::None, 318});

    t.controls.push_back({1241, K::GroupBox, QRect(244, 25, 160, 45), "GENERAL", 548});
    AddRow(t, b, 37, 1044, "&Operator Code:", 534, IDC_OPERATOR_CODE, K::Edit, Number, 270);
    AddRow(t, b, 52, 1069, "US&F:", 566, IDC_USF, K::Edit, Number, 319);
    t.controls.push_back({1223, K::GroupBox, QRect(244, 74, 160, 45), "VALUES", 567});
    AddRow(t, b, 86, 1046, "&Max credit:", 568, IDC_MAX_CREDIT, K::Edit, Number, 320);
    AddRow(t, b, 101, 1047, "&Free credit:", 569, IDC_FREE_CREDIT, K::Edit, Number, 303);

    t.controls.push_back({1244, K::GroupBox, QRect(411, 25, 132, 221), "EURO LISTS", 570});
    t.controls.push_back({1245, K::Static, QRect(435, 36, 50, 8), "Prices", 571});
    t.controls.push_back({1246, K::Static, QRect(489, 36, 50, 8), "Discounts", 572});
    for (int i = 0; i < Rows; ++i) {
        const int y = 48 + 14 * i;
        t.controls.push_back({-1, K::Static, QRect(417, y + 2, 15, 8), std::to_string(i + 1) + ":"});
        // Price ids run from 1071 to 1084 and discount ids start at 1085, so a fifteenth row would
        // give a price field the id of the first discount.
        t.controls.push_back({IDC_PRICE1 + i, K::Edit, QRect(435, y, 50, 12), "", -1, Number, 321});
        t.controls.push_back({IDC_DISCOUNT1 + i, K::Edit, QRect(489, y, 50, 12), "", -1, Number, 322});
    }
    return t;
}

int CEuroConversionTplDlg::CurrencyPosition() const {
    return CurrencyListPosition(Item<QComboBox>(IDC_CURRENCY));
}

// Returns false if the base page fails. If the title cannot be shown it still returns true, but
// m_bound stays false, so the handlers do nothing and StoreControls returns 1.
bool CEuroConversionTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    const auto fill = [this](int id, const auto& items) {
        if (auto* combo = Item<QComboBox>(id); combo && combo->count() == 0)
            for (const char* item : items)
                combo->addItem(item);
    };
    // The lists need their items before LoadControls, because their bindings work by index.
    FillCurrencyList(Item<QComboBox>(IDC_CURRENCY), Texts());
    fill(IDC_DPP, RateDecimalsItems);
    fill(IDC_NCU_DPP, NcuDecimalsItems);
    // Runs before the rate is rescaled, while the variables still hold their stored values.
    CheckMainChecksum();

    // An undefined currency's rate is shown in national units per euro. The variables are
    // scaled only for showing them and get their values back at once, so that a Cancel leaves
    // the configuration as it was and no digit is lost.
    CMemVar* currency = FindMemVarById(m_source, CurrencyVar);
    CMemVar* ncu = FindMemVarById(m_source, NcuDecimalsVar);
    CMemVar* rateDecimals = FindMemVarById(m_source, RateDecimalsVar);
    CMemVar* rate = FindMemVarById(m_source, RateVar);
    std::optional<ScaledRate> stored;
    // A zero rate or a missing variable leaves stored empty; the rate is then shown as it is and
    // restore does nothing.
    if (currency && currency->GetValue(0) == 0 && ncu && rateDecimals && rate && rate->GetValue(0) != 0) {
        stored = ScaledRate{rate->GetValue(0), rateDecimals->GetValue(0)};
        const ScaledRate shown = ShiftRateForDisplay(*stored, ncu->GetValue(0));
        rate->SetValue(shown.rate, 0);
        rateDecimals->SetValue(shown.decimals, 0);
    }

    // Must run on both ways out from here, or the display scaling would stay in the configuration.
    // When stored is set, both pointers were found non-null above.
    const auto restore = [&] {
        if (stored) {
            rate->SetValue(stored->rate, 0);
            rateDecimals->SetValue(stored->decimals, 0);
        }
    };
    if (!ShowTypeTitle()) {
        restore();
        return true;
    }
    // Reads the decimals after the scaling, so that the rate field gets the decimals that belong
    // to the shown rate. Values outside 0 to 6 have no entry in RateDecimalsItems and are not
    // used.
    if (rateDecimals && rateDecimals->GetValue(0) >= 0 && rateDecimals->GetValue(0) <= 6)
        SetAmountDecimals(rateDecimals->GetValue(0));
    std::vector<VarBinding> b = SecurityBoxBindings();
    b.insert(b.end(), {
                          {IDC_CURRENCY, CurrencyVar, 0, BindKind::ComboIndex, 0, 1065},
                          {IDC_DPP, RateDecimalsVar, 0, BindKind::ComboIndex, 0, 1062},
                          {IDC_RATE, RateVar, 0, BindKind::Amount, 0, 1063},
                          {IDC_NCU_DPP, NcuDecimalsVar, 0, BindKind::ComboIndex, 0, 1067},
                          {IDC_USF, 105, 0, BindKind::Edit, 0, 1069},
                          {IDC_OPERATOR_CODE, 16, 0, BindKind::Edit, 0, 1044},
                          {IDC_MAX_CREDIT, 248, 0, BindKind::Edit, EuroDecimals, 1046},
                          {IDC_FREE_CREDIT, 249, 0, BindKind::Edit, EuroDecimals, 1047},
                          {IDC_REPLACE_LISTS, 103, 0, BindKind::Radio, 0, 0, 1, 4},
                      });
    for (int i = 0; i < Rows; ++i) {
        b.push_back({IDC_PRICE1 + i, static_cast<uint16_t>(PriceVar + i), 0, BindKind::Edit, EuroDecimals});
        b.push_back(
            {IDC_DISCOUNT1 + i, static_cast<uint16_t>(DiscountVar + i), 0, BindKind::Edit, EuroDecimals});
    }
    BindControls(b);
    // Must stay between the scaling and restore, so that the rate field takes the shown value.
    LoadControls();
    // This box is bound to no variable, so its tick does not come from the key.
    CheckDlgButton(IDC_CONVERT_USER_KEYS, 1);
    m_bound = true;

    // A currency stored as undefined is recognised by its rate.
    if (CurrencyPosition() == 0 && rateDecimals && rate)
        if (const std::optional<int> found = FindEuroRate(rate->GetValue(0), rateDecimals->GetValue(0)))
            Item<QComboBox>(IDC_CURRENCY)->setCurrentIndex(*found);
    // Comes after FindEuroRate, which is given the rate in its shown scaling. From here on the
    // variables and the rate field may differ.
    restore();
    UpdateControls();
    return true;
}

void CEuroConversionTplDlg::UpdateControls() {
    if (!m_bound)
        return;
    const bool replace = Bound<CVarRadio>(IDC_REPLACE_LISTS)->GetCheckedId() == IDC_REPLACE_LISTS;
    for (int i = 0; i < Rows; ++i) {
        Bound(IDC_PRICE1 + i)->Enable(replace);
        Bound(IDC_DISCOUNT1 + i)->Enable(replace);
    }
    Bound(IDC_MAX_CREDIT)->Enable(replace);
    Bound(IDC_FREE_CREDIT)->Enable(replace);
    const bool convert = IsDlgButtonChecked(IDC_CONVERT_USER_KEYS) == 1;
    Bound(IDC_CURRENCY)->Enable(convert);
    const int position = CurrencyPosition();
    // Positions 1 to 11 take their rate from the table, so the rate and its decimals are locked;
    // at 0 or 255 the user can type them, provided conversion is ticked.
    const bool undefined = position < 1 || position > 11;
    Bound(IDC_DPP)->Enable(convert && undefined);
    Bound(IDC_RATE)->Enable(convert && undefined);
    Bound(IDC_NCU_DPP)->Enable(true);
    Bound(IDC_REPLACE_LISTS)->Enable(true);
    EnableItem(IDC_UNUSED_LISTS, false);
}

// The item index is the number of decimals: item 2 gives the rate two. Both the page's amount
// decimals and the bound field are set, so that they agree.
void CEuroConversionTplDlg::OnSelChangeDpp() {
    if (!m_bound)
        return;
    const int position = Item<QComboBox>(IDC_DPP)->currentIndex();
    if (position < 0)
        return;
    SetAmountDecimals(position);
    Bound<CVarEdit>(IDC_RATE)->SetDecimals(position);
}

void CEuroConversionTplDlg::OnSelChangeCurrency() {
    if (!m_bound)
        return;
    const int position = CurrencyPosition();
    // Puts the table's rate in the controls; the variables wait for StoreControls. A position past
    // the table's end leaves the rate as it is.
    if (position < static_cast<int>(EuroRateTable.size())) {
        ShowEuroRate(EuroRateTable[position], *Bound<CVarEdit>(IDC_RATE), *Item<QComboBox>(IDC_DPP));
    }
    UpdateControls();
}

// Returns 0 when stored and 1 when refused. The checks come before the first Store, so a refusal
// does not leave the page half stored, and a failed comparison puts the focus on the field to
// correct.
int CEuroConversionTplDlg::StoreControls() {
    if (!m_bound)
        return 1;
    for (const int id : {IDC_PIN1, IDC_PIN2, IDC_ACCESS_KEY1, IDC_ACCESS_KEY2, IDC_OPERATOR_CODE,
                         IDC_MAX_CREDIT, IDC_FREE_CREDIT, IDC_RATE, IDC_USF})
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    for (int i = 0; i < Rows; ++i)
        if (Bound<CVarEdit>(IDC_PRICE1 + i)->Validate() != 0 ||
            Bound<CVarEdit>(IDC_DISCOUNT1 + i)->Validate() != 0)
            return 1;
    // UpdateControls disables these fields in the other list modes, so they are compared just for
    // Replace lists. They are stored in either case.
    if (Bound<CVarRadio>(IDC_REPLACE_LISTS)->GetCheckedId() == IDC_REPLACE_LISTS) {
        const int32_t maximum = Bound<CVarEdit>(IDC_MAX_CREDIT)->GetRawValue();
        auto* freeCredit = Bound<CVarEdit>(IDC_FREE_CREDIT);
        // Equal amounts pass: 500 free against a maximum of 500 is accepted, while 501 is refused.
        if (maximum < freeCredit->GetRawValue()) {
            m_context.boxes.MessageBox(
                this, m_context.Text(MsgMaxBelowFree1) + m_context.Text(MsgMaxBelowFree2), MB_OK);
            FocusAndSelect(freeCredit);
            return 1;
        }
        // In each row the discount may not exceed the price, nor the price the maximum. With a
        // maximum of 1000, price 800 with discount 900 fails the first test, and price 1200 with
        // discount 900 the second. Messages count rows from 1, like the labels.
        for (int i = 0; i < Rows; ++i) {
            auto* price = Bound<CVarEdit>(IDC_PRICE1 + i);
            auto* discount = Bound<CVarEdit>(IDC_DISCOUNT1 + i);
            if (discount->GetRawValue() > price->GetRawValue()) {
                m_context.boxes.MessageBox(this, m_context.Format(MsgDiscountAbovePrice, i + 1), MB_OK);
                FocusAndSelect(discount);
                return 1;
            }
            if (price->GetRawValue() > maximum) {
                m_context.boxes.MessageBox(this, m_context.Format(MsgPriceAboveMax, i + 1), MB_OK);
                FocusAndSelect(price);
                return 1;
            }
        }
    }
    auto* rate = Bound<CVarEdit>(IDC_RATE);
    if (rate->IsValid() && rate->GetRawValue() == 0) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgRateZero), MB_OK);
        FocusAndSelect(rate);
        return 1;
    }

    for (const int id : {IDC_PIN1, IDC_PIN2, IDC_ACCESS_KEY1, IDC_ACCESS_KEY2, IDC_OPERATOR_CODE,
                         IDC_MAX_CREDIT, IDC_FREE_CREDIT, IDC_USF})
        Bound(id)->Store();
    for (int i = 0; i < Rows; ++i) {
        Bound(IDC_PRICE1 + i)->Store();
        Bound(IDC_DISCOUNT1 + i)->Store();
    }
    // The rate, its decimals and the currency must reach their variables before the steps below,
    // which read or overwrite them.
    for (const int id : {IDC_RATE, IDC_DPP, IDC_REPLACE_LISTS, IDC_NCU_DPP, IDC_CURRENCY})
        Bound(id)->Store();
    // The rate of an undefined currency is stored scaled to the national units. The controls
    // keep showing the rate as typed, so that a second store (Save As, then OK) scales once.
    const int position = CurrencyPosition();
    CMemVar* rateVar = FindMemVarById(m_source, RateVar);
    CMemVar* decimalsVar = FindMemVarById(m_source, RateDecimalsVar);
    const auto* ncu = Item<QComboBox>(IDC_NCU_DPP);
    // Scales by the national decimals chosen on the page, as the counterpart of
    // ShiftRateForDisplay in OnInitDialog. With no item chosen the index is -1 and the rate stays
    // as typed.
    if (position == 0 && rateVar && decimalsVar && ncu && ncu->currentIndex() >= 0) {
        const ScaledRate stored =
            ShiftRateForStore({rateVar->GetValue(0), decimalsVar->GetValue(0)}, ncu->currentIndex());
        rateVar->SetValue(stored.rate, 0);
        decimalsVar->SetValue(stored.decimals, 0);
    }
    // The last currency of the table is stored as undefined: its rate finds it again.
    if (position > 10 && position != 255)
        SetVarValueById(m_source, CurrencyVar, 0, 0);
    // Comes last, after the rate has been scaled and the currency reset, so that the variables
    // have their final values.
    StoreMainChecksum();
    return 0;
}

} // namespace kestrix::editors
