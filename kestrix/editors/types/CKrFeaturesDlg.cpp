/*
 * Lets the user pick one of five promotional features and enter the amounts and counts that go
 * with it. The dialog works directly on the variable list it is given, where two helper variables,
 * 908 and 909, hold the counts that variable 316 keeps in one number. Opening splits 316 into the
 * helpers before the controls are bound and loaded; OK checks the edits, stores them and then
 * joins the helpers again. The radio handlers adjust limits and shown numbers, and UpdateControls
 * enables what the chosen feature uses.
 */
#include "kestrix/editors/types/CKrFeaturesDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/CVarRadio.h"

#include <QLineEdit>

namespace kestrix::editors {

using namespace platform::ui;

namespace {

using D = CKrFeaturesDlg;

// CountsVar is the packed number, FreeVendsVar and DiscountsVar its two unpacked parts. The edits
// are bound to the parts, so an edited count reaches 316 only through PackCounts.
constexpr uint16_t DecimalsVar = 100, FeatureVar = 309, CountsVar = 316, FreeVendsVar = 908,
                   DiscountsVar = 909;

// The feature buttons have consecutive ids, 1114 to 1118, in the order of the Feature values 0 to
// 4; Day and Month are 1033 and 1034. Only the first button of each group has a row here, with the
// number of buttons at its end.
const VarBinding Bindings[] = {
    {D::IDC_FREE_CREDITS, FeatureVar, 0, BindKind::Radio, 0, 0, 0, 5},
    {D::IDC_VENDS_CHECK, 312, 0, BindKind::Check},
    {D::IDC_CREDITS_CHECK, 313, 0, BindKind::Check},
    {D::IDC_CREDIT_AT_ONCE, 314, 0, BindKind::Check},
    {D::IDC_FREE_CREDIT, 249, 0, BindKind::Amount, 0, D::IDC_FREE_CREDIT_LABEL},
    {D::IDC_DAY, 315, 0, BindKind::Radio, 0, 0, 0, 2},
    {D::IDC_NUM_FREE_VENDS, FreeVendsVar, 0, BindKind::Edit, 0, D::IDC_NUM_FREE_VENDS_LABEL},
    {D::IDC_NUM_DISCOUNTS, DiscountsVar, 0, BindKind::Edit, 0, D::IDC_NUM_DISCOUNTS_LABEL},
    {D::IDC_MAX_CREDIT, 248, 0, BindKind::Amount, 0, D::IDC_MAX_CREDIT_LABEL},
};

} // namespace

CKrFeaturesDlg::CKrFeaturesDlg(CMemVarList& list, const EditorContext& context, QWidget* parent)
    : CVarDialog(Template(), list, context, parent) {
    OnCommand(IDC_FREE_CREDITS, [this] { OnFreeCredits(); });
    OnCommand(IDC_FREE_VENDS, [this] { OnFreeVends(); });
    OnCommand(IDC_SINGLE_DISCOUNT, [this] { OnSingleDiscount(); });
    OnCommand(IDC_SPECIAL_DISCOUNTS, [this] { OnSpecialDiscounts(); });
    OnCommand(IDC_FREE_VENDS_AND_DISCOUNTS, [this] { OnFreeVendsAndDiscounts(); });
    // The tip is joined from two texts and cut to 79 characters.
    SetToolTipLookup([this](int id) {
        return id == IDC_VENDS_CHECK ? (m_context.Text(329) + m_context.Text(330)).left(79) : QString();
    });
}

DialogTemplate CKrFeaturesDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr uint32_t Number = S::Number | S::Right;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(381, 190);
    t.caption = "Set KR Fetaures";
    t.captionMsg = 617;
    t.controls = {
        {IDC_FEATURES, K::GroupBox, QRect(7, 7, 180, 86), "FEATURES", 618},
        {IDC_FREE_CREDITS, K::Radio, QRect(15, 20, 165, 10), "Free &credits", 615, S::Group, 324},
        {IDC_FREE_VENDS, K::Radio, QRect(15, 34, 165, 10), "Free &vends", 616, S::None, 325},
        {IDC_SINGLE_DISCOUNT, K::Radio, QRect(15, 48, 165, 10), "Sin&gle discount", 619, S::None, 326},
        {IDC_SPECIAL_DISCOUNTS, K::Radio, QRect(15, 62, 165, 10), "&Special discounts", 620, S::None, 327},
        {IDC_FREE_VENDS_AND_DISCOUNTS, K::Radio, QRect(15, 76, 165, 10), "Free vends &and special discounts",
         621, S::None, 328},
        {IDC_VENDS_GROUP, K::GroupBox, QRect(7, 98, 180, 64), "FREE VENDS/SPECIAL DISCOUNTS", 627},
        {IDC_VENDS_CHECK, K::Check, QRect(15, 111, 165, 10), "&Key/Card check", 622},
        {IDC_NUM_FREE_VENDS_LABEL, K::Static, QRect(15, 128, 118, 8), "&Num. of Free Vends:", 628},
        {IDC_NUM_FREE_VENDS, K::Edit, QRect(136, 126, 44, 12), "", -1, Number, 310},
        {IDC_NUM_DISCOUNTS_LABEL, K::Static, QRect(15, 145, 118, 8), "N&um. of Special Discounts:", 629},
        {IDC_NUM_DISCOUNTS, K::Edit, QRect(136, 143, 44, 12), "", -1, Number, 331},
        {IDC_FREE_CREDITS_GROUP, K::GroupBox, QRect(194, 7, 180, 98), "FREE CREDITS", 503},
        {IDC_CREDITS_CHECK, K::Check, QRect(202, 20, 165, 10), "Ke&y/Card check", 622, S::None, 332},
        {IDC_CREDIT_AT_ONCE, K::Check, QRect(202, 34, 165, 10), "Free credit &immedialty", 623, S::None, 333},
        {IDC_FREE_CREDIT_LABEL, K::Static, QRect(202, 51, 100, 8), "Free credit va&lue:", 624},
        {IDC_FREE_CREDIT, K::Edit, QRect(305, 49, 62, 12), "", -1, Number, 303},
        {IDC_PERIOD, K::GroupBox, QRect(202, 67, 165, 32), "PERIOD", 625},
        {IDC_DAY, K::Radio, QRect(210, 81, 75, 10), "&Day", 607, S::Group, 334},
        {IDC_MONTH, K::Radio, QRect(288, 81, 75, 10), "&Month", 608, S::None, 335},
        {IDC_CREDIT_GROUP, K::GroupBox, QRect(194, 110, 180, 32), "CREDIT", 602},
        {IDC_MAX_CREDIT_LABEL, K::Static, QRect(202, 124, 100, 8), "Ma&x credit value:", 626},
        {IDC_MAX_CREDIT, K::Edit, QRect(305, 122, 62, 12), "", -1, Number | S::ReadOnly, 320},
        {IDOK, K::Button, QRect(226, 168, 70, 15), "OK", 452, S::Default},
        {IDCANCEL, K::Button, QRect(304, 168, 70, 15), "Cancel", 453},
    };
    return t;
}

bool CKrFeaturesDlg::OnInitDialog() {
    if (!CVarDialog::OnInitDialog())
        return false;
    EnableToolTips(m_context.toolTips);
    // The setup page writes its current decimals to this variable before it opens the dialog, so
    // amounts appear here in the same scale. Without the variable they get no decimals.
    const CMemVar* decimals = FindMemVarById(m_source, DecimalsVar);
    m_decimals = decimals ? decimals->GetValue(0) : 0;
    // Unpacking has to precede LoadControls, because the two count edits load from the variables
    // it fills. UpdateControls comes last since it reads the radio button that loading has
    // checked.
    UnpackCounts();
    BindControls(Bindings, m_decimals);
    LoadControls();
    UpdateControls();
    return true;
}

// Goes by the feature stored in the list, as the radio buttons are not loaded yet. If one of the
// four variables is absent, nothing is changed.
void CKrFeaturesDlg::UnpackCounts() {
    CMemVar* vends = FindMemVarById(m_source, FreeVendsVar);
    CMemVar* discounts = FindMemVarById(m_source, DiscountsVar);
    const CMemVar* feature = FindMemVarById(m_source, FeatureVar);
    const CMemVar* counts = FindMemVarById(m_source, CountsVar);
    if (!vends || !discounts || !feature || !counts)
        return;
    const int32_t packed = counts->GetValue(0);
    // With a single kind of count the whole number belongs to it and the other count becomes 0: a
    // stored 9 under FreeVends means nine free vends.
    switch (feature->GetValue(0)) {
    case FreeVends:
        vends->SetValue(packed, 0);
        discounts->SetValue(0, 0);
        break;
    case SpecialDiscounts:
        discounts->SetValue(packed, 0);
        vends->SetValue(0, 0);
        break;
    default:
        // Both counts packed: free vends in bits 2-3, special discounts in bits 0-1.
        discounts->SetValue(packed & 3, 0);
        // For example, 11 is binary 1011: the low two bits give 3 discounts, and 11 >> 2 gives 2
        // vends.
        vends->SetValue((packed >> 2) & 3, 0);
        // Two bits hold at most 3, so the limits follow the width of the fields.
        vends->SetMax(3, 0);
        discounts->SetMax(3, 0);
        break;
    }
}

// The counts come from the helper variables, so StoreControls must store the edits before this
// runs. The feature comes from the button checked on screen.
void CKrFeaturesDlg::PackCounts() {
    CMemVar* counts = FindMemVarById(m_source, CountsVar);
    const CMemVar* vends = FindMemVarById(m_source, FreeVendsVar);
    const CMemVar* discounts = FindMemVarById(m_source, DiscountsVar);
    if (!counts || !vends || !discounts)
        return;
    switch (Bound<CVarRadio>(IDC_FREE_CREDITS)->GetCheckedId()) {
    case IDC_FREE_VENDS:
        counts->SetValue(vends->GetValue(0), 0);
        break;
    case IDC_SPECIAL_DISCOUNTS:
        counts->SetValue(discounts->GetValue(0), 0);
        break;
    case IDC_FREE_VENDS_AND_DISCOUNTS:
        // Two vends and 3 discounts give 2 * 4 + 3 = 11. This needs discounts of at most 3: 1 vend
        // and 5 discounts would give 9, which reads back as 2 vends and 1 discount.
        counts->SetValue(vends->GetValue(0) * 4 + discounts->GetValue(0), 0);
        break;
    // Free credits and single discount use no counts, so the numbers left in the helper variables
    // are not carried over.
    default:
        counts->SetValue(0, 0);
        break;
    }
}

void CKrFeaturesDlg::UpdateControls() {
    const int checked = Bound<CVarRadio>(IDC_FREE_CREDITS)->GetCheckedId();
    const bool credits = checked == IDC_FREE_CREDITS;
    // IDC_DAY is the bound id for the Day and Month pair, which is why IDC_MONTH has no entry.
    for (const int id : {IDC_CREDITS_CHECK, IDC_CREDIT_AT_ONCE, IDC_FREE_CREDIT, IDC_DAY})
        Bound(id)->Enable(credits);
    const bool vends = checked == IDC_FREE_VENDS || checked == IDC_FREE_VENDS_AND_DISCOUNTS;
    const bool discounts = checked == IDC_SPECIAL_DISCOUNTS || checked == IDC_FREE_VENDS_AND_DISCOUNTS;
    Bound(IDC_NUM_FREE_VENDS)->Enable(vends);
    Bound(IDC_NUM_DISCOUNTS)->Enable(discounts);
    Bound(IDC_VENDS_CHECK)->Enable(vends || discounts);
    Bound(IDC_MAX_CREDIT)->Enable(true);
}

// Changes the limit in the variable at once, without waiting for OK.
void CKrFeaturesDlg::SetLimit(uint16_t id, int32_t maximum) {
    if (CMemVar* var = FindMemVarById(m_source, id))
        var->SetMax(maximum, 0);
}

void CKrFeaturesDlg::Show(int id, int value) {
    Bound<CVarEdit>(id)->SetScaledText(QString::number(value));
}

// Makes a newly chosen feature start with one vend or discount, but keeps a count that is already
// there.
void CKrFeaturesDlg::ShowOneWhenZero(int id) {
    if (Bound<CVarEdit>(id)->GetRawValue() == 0)
        Show(id, 1);
}

// Both count edits end up disabled, and PackCounts writes 0 for this feature, so these ones do not
// reach CountsVar. They can still serve as the starting number if a feature with counts is chosen
// next.
void CKrFeaturesDlg::OnFreeCredits() {
    Show(IDC_NUM_DISCOUNTS, 1);
    Show(IDC_NUM_FREE_VENDS, 1);
    UpdateControls();
}

void CKrFeaturesDlg::OnFreeVends() {
    // Free vends alone use the whole packed number, so the limit goes back up from the 3 that the
    // combined feature sets.
    SetLimit(FreeVendsVar, 15);
    Show(IDC_NUM_DISCOUNTS, 0);
    ShowOneWhenZero(IDC_NUM_FREE_VENDS);
    UpdateControls();
}

void CKrFeaturesDlg::OnSingleDiscount() {
    Show(IDC_NUM_DISCOUNTS, 1);
    Show(IDC_NUM_FREE_VENDS, 1);
    UpdateControls();
}

void CKrFeaturesDlg::OnSpecialDiscounts() {
    SetLimit(DiscountsVar, 15);
    Show(IDC_NUM_FREE_VENDS, 0);
    ShowOneWhenZero(IDC_NUM_DISCOUNTS);
    UpdateControls();
}

void CKrFeaturesDlg::OnFreeVendsAndDiscounts() {
    // Each count now has only two bits of CountsVar, hence 3 for both. The limits are set before a
    // default number is shown.
    SetLimit(FreeVendsVar, 3);
    SetLimit(DiscountsVar, 3);
    ShowOneWhenZero(IDC_NUM_FREE_VENDS);
    ShowOneWhenZero(IDC_NUM_DISCOUNTS);
    UpdateControls();
}

// Returns 1 to refuse the input and 0 once it is stored. The checks all come before the first
// Store, so a refused OK has stored no control.
int CKrFeaturesDlg::StoreControls() {
    for (const int id : {IDC_FREE_CREDIT, IDC_NUM_FREE_VENDS, IDC_NUM_DISCOUNTS})
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    auto* freeCredit = Bound<CVarEdit>(IDC_FREE_CREDIT);
    // Both amounts are bound with the same decimals, so their raw values compare directly: with
    // two decimals, a free credit of 600 is refused against a maximum of 500. Equal amounts pass.
    if (Bound<CVarEdit>(IDC_MAX_CREDIT)->GetRawValue() < freeCredit->GetRawValue()) {
        m_context.boxes.MessageBox(this, m_context.Text(127) + m_context.Text(128), MB_OK);
        if (QLineEdit* edit = freeCredit->Edit()) {
            edit->setFocus();
            edit->selectAll();
        }
        return 1;
    }
    // IDC_MAX_CREDIT is read-only in this dialog and serves only as the limit above, so it is not
    // stored.
    for (const int id : {IDC_FREE_CREDITS, IDC_VENDS_CHECK, IDC_CREDITS_CHECK, IDC_CREDIT_AT_ONCE,
                         IDC_FREE_CREDIT, IDC_DAY, IDC_NUM_FREE_VENDS, IDC_NUM_DISCOUNTS})
        Bound(id)->Store();
    PackCounts();
    return 0;
}

} // namespace kestrix::editors
