/*
 * Edits a complete key-reader setup on one page and converts a key of type 7 to type 8 when it is
 * accepted. Opening fills the decimals combo, binds and loads the controls, then checks the
 * checksums. BindAll ties the controls to variables of the source list and sets m_bound, which the
 * code that runs later tests before it touches a binding. The features button opens CKrFeaturesDlg
 * on the working list, after the current decimals and maximum credit have been put there. OK runs
 * its checks first, then stores, converts if needed, renews the main checksum and binds again.
 */
#include "kestrix/editors/types/CKrSetupTplDlg.h"

#include "kestrix/editors/CVarCombo.h"
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/types/CKrFeaturesDlg.h"
#include "kestrix/editors/types/PageLayout.h"

#include <QComboBox>
#include <QLineEdit>
#include <vector>

namespace kestrix::editors {

using namespace platform::ui;
using namespace pagelayout;

namespace {

using D = CKrSetupTplDlg;

constexpr uint16_t DecimalsVar = 100, RateVar = 101, MaxCreditVar = 248, FreeCreditVar = 249;
constexpr uint16_t DateFeaturesVar = 308, FeatureVar = 309, RateDecimalsVar = 319, NcuDecimalsVar = 318;
constexpr uint16_t ConversionChecksum = 321, ListsChecksum = 322, FeaturesChecksum = 323;
constexpr uint16_t PriceVar = 200, DiscountVar = 220, FeatureLevelVar = 317;
// CKrFeaturesDlg looks its variables up in the working list, so each one it uses must be named
// here. If 316, 908 or 909 were left out, for example, its packing and unpacking of counts would
// return without doing anything.
constexpr uint16_t WorkingVars[] = {308, 309, 312, 313, 314, 315, 316, 908, 909, 249, 248, 100};

// Validation and store orders of the edits before the rows.
constexpr int ValidateOrder[] = {
    D::IDC_PIN1,          D::IDC_PIN2,         D::IDC_ACCESS_KEY1,      D::IDC_ACCESS_KEY2,
    D::IDC_KR_PIN1,       D::IDC_KR_PIN2,      D::IDC_KR_OPERATOR_CODE, D::IDC_LOCATION_CODE,
    D::IDC_OPERATOR_CODE, D::IDC_COUNTRY_CODE, D::IDC_CURRENCY,         D::IDC_USF,
    D::IDC_MAX_CREDIT,    D::IDC_FEATURE_LEVEL};
// Beyond the edits this holds the combo and the check boxes, which cannot go into ValidateOrder
// because that loop treats its ids as CVarEdit. UpdateControls walks this list too and uses
// Bound(id) without a test, so each id needs a binding in BindAll.
constexpr int StoreOrder[] = {
    D::IDC_PIN1,          D::IDC_PIN2,        D::IDC_ACCESS_KEY1,      D::IDC_ACCESS_KEY2,
    D::IDC_KR_PIN1,       D::IDC_KR_PIN2,     D::IDC_KR_OPERATOR_CODE, D::IDC_LOCATION_CODE,
    D::IDC_OPERATOR_CODE, D::IDC_DPP,         D::IDC_COUNTRY_CODE,     D::IDC_CURRENCY,
    D::IDC_USF,           D::IDC_MAX_CREDIT,  D::IDC_FEATURE_LEVEL,    D::IDC_MULTIVEND,
    D::IDC_REFUNDS,       D::IDC_DISABLE_DATE};

// The index of an item equals its number of decimals, so the combo position can be used directly
// as the amount decimals: "###.##" is item 2.
const char* const DppItems[] = {"#####", "####.#", "###.##", "##.###", "#.####"};

} // namespace

CKrSetupTplDlg::CKrSetupTplDlg(const EditorArgs& a)
    : CVarPageDlg(Template(), *a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind, a.checksumFlag,
                  *a.context, a.parent) {
    // Qt emits activated only when the user picks an item, so filling or loading the combo does
    // not run the handler.
    if (auto* combo = Item<QComboBox>(IDC_DPP))
        QObject::connect(combo, &QComboBox::activated, this, [this] { OnSelChangeDpp(); });
    OnCommand(IDC_DISABLE_DATE, [this] { OnDisableDateFeatures(); });
    OnCommand(IDC_FEATURES, [this] { OnKrFeatures(); });
    SetToolTipLookup([this](int id) {
        if (id == IDC_RATE)
            return JoinedTip(344, 345);
        // The type is read each time the tip is asked for, so the text changes once a key has been
        // converted to type 8.
        if (id == IDC_CURRENCY)
            return m_context.Text(IsReadKr() ? 342 : 343);
        return QString();
    });
}

// The caller owns the new page. The list and context pointers in args are dereferenced by the
// constructor and must not be null.
std::unique_ptr<CVarPageDlg> CKrSetupTplDlg::Make(const EditorArgs& args) {
    return std::make_unique<CKrSetupTplDlg>(args);
}

// The label ids written as plain numbers in the rows appear again in the bindings of BindAll, so
// both places have to change together.
DialogTemplate CKrSetupTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr uint32_t Masked = S::Number | S::Password;
    constexpr uint32_t Number = S::Number | S::Right;
    DialogTemplate t = BaseTemplate(IDD);
    PlaceFrame(t, QSize(480, 276));
    const Column a{13, 88, 104, 56};
    const Column b{180, 92, 276, 52};
    t.controls.push_back({1242, K::GroupBox, QRect(7, 25, 160, 75), "SECURITY", 550});
    AddRow(t, a, 37, 1038, "&Access Key 1:", 556, IDC_ACCESS_KEY1, Masked, 268);
    AddRow(t, a, 52, 1041, "Access &Key 2:", 557, IDC_ACCESS_KEY2, Masked, 269);
    AddRow(t, a, 67, 1042, "&PIN 1 Key:", 585, IDC_PIN1, Masked, 266);
    AddRow(t, a, 82, 1043, "PI&N 2 Key:", 586, IDC_PIN2, Masked, 267);
    t.controls.push_back({1253, K::GroupBox, QRect(7, 104, 160, 105), "KR DATA", 587});
    AddRow(t, a, 116, 1049, "PIN &1 KR:", 588, IDC_KR_PIN1, Masked, 336);
    AddRow(t, a, 131, 1047, "PIN &2 KR:", 589, IDC_KR_PIN2, Masked, 337);
    AddRow(t, a, 146, 1045, "Op&erator Code:", 534, IDC_KR_OPERATOR_CODE, Number, 338);
    AddRow(t, a, 161, 1048, "Lo&cation Code:", 590, IDC_LOCATION_CODE, Number, 339);
    AddRow(t, a, 176, 1099, "Countr&y Code:", 591, IDC_COUNTRY_CODE, Number, 341);
    AddRow(t, a, 191, IDC_CURRENCY_LABEL, "C&urrency:", 158, IDC_CURRENCY, Number, -1);
    t.controls.push_back({1239, K::GroupBox, QRect(7, 213, 160, 30), "KEY CODES", 598});
    AddRow(t, a, 225, 1044, "&Operator Code:", 534, IDC_OPERATOR_CODE, Number, 270);

    t.controls.push_back({1254, K::GroupBox, QRect(174, 25, 160, 45), "KR CONVERTION INFO", 593});
    AddRow(t, b, 37, IDC_RATE_LABEL, "Convertion Ra&te:", 483, IDC_RATE, Number | S::ReadOnly, -1);
    AddRow(t, b, 52, IDC_DPP_NCU_LABEL, "DPP NCU&:", 594, IDC_DPP_NCU, S::Right | S::ReadOnly, 347);
    t.controls.push_back({1255, K::GroupBox, QRect(174, 74, 160, 105), "KR OPTIONS", 595});
    t.controls.push_back({IDC_MULTIVEND, K::Check, QRect(180, 87, 148, 10), "Multi&vend", 596, S::None, 350});
    t.controls.push_back({IDC_REFUNDS, K::Check, QRect(180, 102, 148, 10), "&Refunds", 597, S::None, 351});
    t.controls.push_back({1062, K::Static, QRect(b.labelX, 118, b.labelW, 8), "&DPP:", 560});
    t.controls.push_back({IDC_DPP, K::Combo, QRect(b.controlX, 116, b.controlW, 60), "", -1, S::None, 340});
    AddRow(t, b, 131, 1046, "&Max credit:", 568, IDC_MAX_CREDIT, Number, 349);
    AddRow(t, b, 146, 1069, "US&F:", 566, IDC_USF, Number, 348);
    AddRow(t, b, 161, 1105, "Feature &level:", 592, IDC_FEATURE_LEVEL, Number | S::ReadOnly, 346);
    t.controls.push_back({-1, K::GroupBox, QRect(174, 183, 160, 45), ""});
    t.controls.push_back(
        {IDC_DISABLE_DATE, K::Check, QRect(180, 193, 148, 10), "D&isable Date features", 599, S::None, 352});
    t.controls.push_back(
        {IDC_FEATURES, K::Button, QRect(180, 208, 90, 14), "KR feature&s", 600, S::None, 353});

    t.controls.push_back({1256, K::GroupBox, QRect(341, 25, 132, 221), "KR LISTS", 601});
    t.controls.push_back({1257, K::Static, QRect(365, 36, 50, 8), "Prices", 571});
    t.controls.push_back({1246, K::Static, QRect(419, 36, 50, 8), "Discounts", 572});
    // Row ids are counted up from the first one: prices take 1071 to 1084 and discounts 1085 to
    // 1098. A fifteenth row would give its price the id 1085, which is the first discount. The
    // last row starts at y = 48 + 14 * 13 = 230 and ends at 242, just inside the group box that
    // ends at 246.
    for (int i = 0; i < Rows; ++i) {
        const int y = 48 + 14 * i;
        const std::string row = std::to_string(i + 1) + ":";
        t.controls.push_back({-1, K::Static, QRect(347, y + 2, 15, 8), row});
        t.controls.push_back({IDC_PRICE1 + i, K::Edit, QRect(365, y, 50, 12), "", -1, Number, 354});
        t.controls.push_back({IDC_DISCOUNT1 + i, K::Edit, QRect(419, y, 50, 12), "", -1, Number, 355});
    }
    return t;
}

void CKrSetupTplDlg::InitVarList() {
    for (const uint16_t id : WorkingVars)
        AddVar(id);
}

bool CKrSetupTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    // The items must be in place before BindAll loads the combo from its variable. A combo that
    // already has items is left alone.
    if (auto* combo = Item<QComboBox>(IDC_DPP); combo && combo->count() == 0)
        for (const char* item : DppItems)
            combo->addItem(item);
    if (!ShowTypeTitle())
        return false;
    BindAll();
    UpdateControls();
    // Has to follow BindAll, because it may replace the loaded rate and decimal picture with the
    // not-valid text.
    CheckChecksums();
    return true;
}

// A key of type 7 is checked in three groups, each with its own warning, while type 8 has one main
// checksum. The warnings do not stop the page from opening.
void CKrSetupTplDlg::CheckChecksums() {
    // The three warnings share their ending, text 160, and differ only in the first part.
    const auto joined = [this](int first) { return m_context.Text(first) + m_context.Text(160); };
    if (IsReadKr()) {
        if (HasConversionInfo()) {
            if (!CheckGroupChecksum(ConversionChecksum, RateDecimalsVar))
                m_context.boxes.MessageBox(this, joined(159), MB_OK | MB_ICONEXCLAMATION);
        } else {
            Bound<CVarEdit>(IDC_RATE)->ShowNotValid();
            SetDlgItemText(IDC_DPP_NCU, CVarEdit::NotValidText);
        }
        if (!CheckGroupChecksum(ListsChecksum, PriceVar))
            m_context.boxes.MessageBox(this, joined(161), MB_OK | MB_ICONEXCLAMATION);
        if (!CheckGroupChecksum(FeaturesChecksum, FeatureLevelVar))
            m_context.boxes.MessageBox(this, joined(162), MB_OK | MB_ICONEXCLAMATION);
    } else if (GetKeyType() == 8) {
        CheckMainChecksum();
    }
}

void CKrSetupTplDlg::BindAll() {
    // The amounts follow the decimals chosen in the DPP combo.
    if (const CMemVar* dpp = FindMemVarById(m_source, DecimalsVar)) {
        const int32_t position = dpp->GetValue(0);
        // Only positions 0 to 4 have a picture in the combo; with another value the amount
        // decimals stay as they were.
        if (position >= 0 && position < static_cast<int>(std::size(DppItems)))
            SetAmountDecimals(position);
    }
    const CMemVar* rateDecimals = FindMemVarById(m_source, RateDecimalsVar);
    // The rate is shown with the number of decimals kept in its own variable, independent of the
    // DPP combo. Clamping keeps a stray value from the key within what the edit supports, and a
    // missing variable counts as 0.
    const int rateShift =
        rateDecimals ? std::clamp<int>(rateDecimals->GetValue(0), 0, CVarEdit::MaxDecimals) : 0;
    // A key whose date features are out of range has them disabled.
    CMemVar* dateFeatures = FindMemVarById(m_source, DateFeaturesVar);
    const CMemVar* feature = FindMemVarById(m_source, FeatureVar);
    // Setting the variable before loading makes the check box appear checked, and UpdateControls
    // then disables the features button.
    if (dateFeatures && feature && (feature->GetValue(0) < 0 || feature->GetValue(0) > 4))
        dateFeatures->SetValue(1, 0);

    // The two key types keep the currency in different variables, so the binding depends on the
    // type at this moment. After a conversion the type must be changed before BindAll runs again.
    const uint16_t currencyVar = IsReadKr() ? 320 : 305;
    std::vector<VarBinding> b = {
        {IDC_PIN1, 2, 0, BindKind::Edit, 0, 1042},
        {IDC_PIN2, 3, 0, BindKind::Edit, 0, 1043},
        {IDC_ACCESS_KEY1, 900, 0, BindKind::Edit, 0, 1038},
        {IDC_ACCESS_KEY2, 901, 0, BindKind::Edit, 0, 1041},
        {IDC_KR_PIN1, 300, 0, BindKind::Edit, 0, 1049},
        {IDC_KR_PIN2, 301, 0, BindKind::Edit, 0, 1047},
        {IDC_KR_OPERATOR_CODE, 302, 0, BindKind::Edit, 0, 1045},
        {IDC_LOCATION_CODE, 303, 0, BindKind::Edit, 0, 1048},
        {IDC_OPERATOR_CODE, 16, 0, BindKind::Edit, 0, 1044},
        {IDC_DPP, DecimalsVar, 0, BindKind::ComboIndex, 0, 1062},
        {IDC_COUNTRY_CODE, 304, 0, BindKind::Edit, 0, 1099},
        {IDC_CURRENCY, currencyVar, 0, BindKind::Edit, 0, IDC_CURRENCY_LABEL},
        {IDC_USF, 105, 0, BindKind::Edit, 0, 1069},
        {IDC_FEATURE_LEVEL, FeatureLevelVar, 0, BindKind::Edit, 0, 1105},
        {IDC_RATE, RateVar, 0, BindKind::Edit, rateShift, IDC_RATE_LABEL},
        {IDC_MULTIVEND, 306, 0, BindKind::Check},
        {IDC_REFUNDS, 307, 0, BindKind::Check},
        {IDC_MAX_CREDIT, MaxCreditVar, 0, BindKind::Amount, 0, 1046},
        {IDC_DISABLE_DATE, DateFeaturesVar, 0, BindKind::Check},
    };
    for (int i = 0; i < Rows; ++i) {
        // Row ids and variables advance together: the third row, i = 2, ties price edit 1073 to
        // variable 202 and discount edit 1087 to 222.
        b.push_back({IDC_PRICE1 + i, static_cast<uint16_t>(PriceVar + i), 0, BindKind::Amount});
        b.push_back({IDC_DISCOUNT1 + i, static_cast<uint16_t>(DiscountVar + i), 0, BindKind::Amount});
    }
    BindControls(b);
    LoadControls();
    SetDlgItemMsg(IDC_CURRENCY_LABEL, IsReadKr() ? MsgCurrency : MsgCurrencyCode);
    if (QLineEdit* currency = Item<QLineEdit>(IDC_CURRENCY))
        currency->setReadOnly(IsReadKr());
    ShowDppNcu();
    // Set last, so that the handlers see it only when the bindings are complete and loaded.
    m_bound = true;
}

// The decimal point of national amounts as a picture: "###.##" for 2 of at most 4 decimals.
void CKrSetupTplDlg::ShowDppNcu() {
    const CMemVar* ncu = FindMemVarById(m_source, NcuDecimalsVar);
    EnableItem(IDC_DPP_NCU, ncu != nullptr);
    EnableItem(IDC_DPP_NCU_LABEL, ncu != nullptr);
    if (!ncu) {
        SetDlgItemText(IDC_DPP_NCU, QString());
        return;
    }
    QString picture;
    // With a maximum of 4 and a value of 2, k runs 4, 3, 2 and adds three signs, then the point,
    // then two more signs. A value of 0 gets no point, since the picture would otherwise end with
    // it.
    for (int k = ncu->GetMax(0); k >= 0; --k) {
        picture += '#';
        if (k == ncu->GetValue(0) && k != 0)
            picture += '.';
    }
    SetDlgItemText(IDC_DPP_NCU, picture);
}

int CKrSetupTplDlg::StoreDppNcu() {
    CMemVar* ncu = FindMemVarById(m_source, NcuDecimalsVar);
    if (!ncu)
        return 0;
    // Reverses the picture of ShowDppNcu: in "###.##" the point is at index 3, and 4 - 3 + 1 gives
    // 2 decimals. Text without a point means 0.
    const int point = static_cast<int>(GetDlgItemText(IDC_DPP_NCU).indexOf('.'));
    ncu->SetValue(point < 0 ? 0 : ncu->GetMax(0) - point + 1, 0);
    return 0;
}

// Four variables that are all 0 or all at their maximum count as no information, and so does a
// missing one. A single differing value is enough: 0, 0, 2, 0 is accepted if 2 is below that
// variable's maximum.
bool CKrSetupTplDlg::HasConversionInfo() const {
    bool allZero = true, allMax = true;
    for (const uint16_t id : {RateDecimalsVar, RateVar, NcuDecimalsVar, ConversionChecksum}) {
        const CMemVar* var = FindMemVarById(m_source, id);
        if (!var)
            return false;
        allZero = allZero && var->GetValue(0) == 0;
        allMax = allMax && var->GetValue(0) == var->GetMax(0);
    }
    return !allZero && !allMax;
}

void CKrSetupTplDlg::UpdateControls() {
    // Bound(id) is used below without a test, so nothing may be touched until BindAll has
    // finished, or while a conversion is replacing the variables.
    if (!m_bound)
        return;
    for (const int id : StoreOrder)
        Bound(id)->Enable(true);
    Bound(IDC_RATE)->Enable(true);
    for (int i = 0; i < Rows; ++i) {
        Bound(IDC_PRICE1 + i)->Enable(true);
        Bound(IDC_DISCOUNT1 + i)->Enable(true);
    }
    // The features can be edited only while the date features are not disabled. This comes after
    // the loop because it asks whether the check box really is enabled.
    EnableItem(IDC_FEATURES, IsItemEnabled(IDC_DISABLE_DATE) && IsDlgButtonChecked(IDC_DISABLE_DATE) == 0);
}

void CKrSetupTplDlg::OnDisableDateFeatures() {
    UpdateControls();
}

void CKrSetupTplDlg::OnSelChangeDpp() {
    if (!m_bound)
        return;
    const int position = Item<QComboBox>(IDC_DPP)->currentIndex();
    if (position < 0)
        return;
    // The page-wide setting alone does not reach edits that are already bound, so the maximum
    // credit and the 28 row edits are given the new decimals one by one.
    SetAmountDecimals(position);
    Bound<CVarEdit>(IDC_MAX_CREDIT)->SetDecimals(position);
    for (int i = 0; i < Rows; ++i) {
        Bound<CVarEdit>(IDC_PRICE1 + i)->SetDecimals(position);
        Bound<CVarEdit>(IDC_DISCOUNT1 + i)->SetDecimals(position);
    }
}

void CKrSetupTplDlg::OnKrFeatures() {
    if (!m_bound)
        return;
    // The combo and the maximum credit are not stored until OK, so their current state is put into
    // the working list first. The dialog then shows amounts in the chosen scale and checks the
    // free credit against the maximum now on the page.
    SetWorkValue(DecimalsVar, 0, GetAmountDecimals());
    SetWorkValue(MaxCreditVar, 0, Bound<CVarEdit>(IDC_MAX_CREDIT)->GetRawValue());
    CKrFeaturesDlg features(WorkList(), m_context, this);
    if (m_context.runModal)
        m_context.runModal(features);
    else
        features.DoModal();
}

// Returns 1 when the input is refused or the conversion fails, and 0 when all is done. The checks
// up to the first Store write nothing, so a refused input leaves the source list unchanged by this
// method.
int CKrSetupTplDlg::StoreControls() {
    if (!m_bound)
        return 1;
    for (const int id : ValidateOrder)
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    for (int i = 0; i < Rows; ++i)
        if (Bound<CVarEdit>(IDC_PRICE1 + i)->Validate() != 0 ||
            Bound<CVarEdit>(IDC_DISCOUNT1 + i)->Validate() != 0)
            return 1;
    auto* maxCredit = Bound<CVarEdit>(IDC_MAX_CREDIT);
    const int32_t maximum = maxCredit->GetRawValue();
    // The free credit is not on this page, so it is taken from its variable. Equal amounts pass.
    if (const CMemVar* freeCredit = FindMemVarById(m_source, FreeCreditVar);
        freeCredit && maximum < freeCredit->GetValue(0)) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgMaxBelowFree1) + m_context.Text(MsgMaxBelowFree2),
                                   MB_OK);
        FocusAndSelect(maxCredit);
        return 1;
    }
    for (int i = 0; i < Rows; ++i) {
        auto* price = Bound<CVarEdit>(IDC_PRICE1 + i);
        auto* discount = Bound<CVarEdit>(IDC_DISCOUNT1 + i);
        // Each row must keep discount <= price <= maximum. With a maximum of 500, a price of 600
        // is refused, and so is a discount of 300 on a price of 200. The first failing row is
        // reported, counted from 1, and gets the focus.
        if (discount->GetRawValue() > price->GetRawValue()) {
            m_context.boxes.MessageBox(this, m_context.Format(MsgDiscountAbovePrice, i + 1), MB_OK);
            FocusAndSelect(discount);
            return 1;
        }
        if (maximum < price->GetRawValue()) {
            m_context.boxes.MessageBox(this, m_context.Format(MsgPriceAboveMax, i + 1), MB_OK);
            FocusAndSelect(price);
            return 1;
        }
    }
    for (const int id : StoreOrder)
        Bound(id)->Store();
    for (int i = 0; i < Rows; ++i) {
        Bound(IDC_PRICE1 + i)->Store();
        Bound(IDC_DISCOUNT1 + i)->Store();
    }
    // The decimal picture has no binding, so the Store loops do not cover it. It is written before
    // the conversion, which works on the same list.
    StoreDppNcu();
    if (IsReadKr() && GetPageKind() == ContentsPage) {
        m_context.boxes.MessageBox(this, m_context.Text(MsgConverted1) + m_context.Text(MsgConverted2),
                                   MB_OK);
        // The conversion replaces every variable of the list: no binding may be used until
        // the controls are bound again below.
        m_bound = false;
        if (!ConfFile().ConvertToType8(&m_source, m_context.idFile)) {
            m_context.boxes.MessageBox(this, m_context.Text(MsgNotConverted), MB_OK | MB_ICONSTOP);
            // The type is still 7 here, so the page is bound again as a read key and the user can
            // go on working with it.
            BindAll();
            UpdateControls();
            return 1;
        }
        // The new type must be set before BindAll below, which uses it to choose the currency
        // variable and whether that edit is read-only.
        SetKeyType(8);
        ShowTypeTitle();
    }
    // Comes after the stores and the conversion, so that the checksum is made from the final
    // values.
    StoreMainChecksum();
    BindAll();
    UpdateControls();
    return 0;
}

} // namespace kestrix::editors
