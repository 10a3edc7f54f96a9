/*
 * Edits two masked access keys, bound to variables 900 and 901, and turns the configuration into a
 * maker's key while the page opens. OnInitDialog binds and loads the edits, may replace their text
 * with codes the configuration already holds, and only then stamps the markers over those codes.
 * The flag m_bound records that binding took place, and UpdateControls and StoreControls depend on
 * it.
 */
#include "kestrix/editors/types/CAccessCodesTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;

namespace {

using D = CAccessCodesTplDlg;
const VarBinding Bindings[] = {
    {D::IDC_ACCESS_KEY1, 900, 0, BindKind::Edit, 0, D::IDC_ACCESS_KEY1_LABEL},
    {D::IDC_ACCESS_KEY2, 901, 0, BindKind::Edit, 0, D::IDC_ACCESS_KEY2_LABEL},
};

// The same variable that the access key editors bind to their operator code edit.
constexpr uint16_t OperatorCode = 16;

} // namespace

CAccessCodesTplDlg::CAccessCodesTplDlg(const EditorArgs& a)
    : CVarPageDlg(Template(), *a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind, a.checksumFlag,
                  *a.context, a.parent) {}

std::unique_ptr<CVarPageDlg> CAccessCodesTplDlg::Make(const EditorArgs& args) {
    return std::make_unique<CAccessCodesTplDlg>(args);
}

DialogTemplate CAccessCodesTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr uint32_t Masked = S::Number | S::Password;
    DialogTemplate t = BaseTemplate(IDD);
    pagelayout::PlaceButtonsAtBottom(t, QSize(240, 98));
    // Runs before the page's own controls are added, so it looks only through those of the base
    // template.
    for (ControlSpec& c : t.controls)
        if (c.id == IDC_SAVEAS)
            c.style |= S::Hidden;
    t.controls.insert(t.controls.end(),
                      {
                          {IDC_SECURITY, K::GroupBox, QRect(7, 27, 226, 44), "SECURITY", 550},
                          {IDC_ACCESS_KEY1_LABEL, K::Static, QRect(15, 41, 110, 8), "&Access Key 1:", 556},
                          {IDC_ACCESS_KEY1, K::Edit, QRect(130, 39, 90, 12), "", -1, Masked, 268},
                          {IDC_ACCESS_KEY2_LABEL, K::Static, QRect(15, 56, 110, 8), "Access &Key 2:", 557},
                          {IDC_ACCESS_KEY2, K::Edit, QRect(130, 54, 90, 12), "", -1, Masked, 269},
                      });
    return t;
}

bool CAccessCodesTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    // Without a title the page still opens, but m_bound stays false: nothing is stamped and
    // StoreControls returns 1.
    if (!ShowTypeTitle())
        return true;
    BindControls(Bindings);
    LoadControls();
    m_bound = true;
    if (m_context.MasterKeyLoaded()) {
        // The access keys become the codes the configuration holds in variables 2 and 3.
        const std::pair<int, uint16_t> shown[] = {{IDC_ACCESS_KEY1, VarId::Maker2},
                                                  {IDC_ACCESS_KEY2, VarId::Maker3}};
        for (const auto& [id, varId] : shown)
            if (const CMemVar* var = FindMemVarById(m_source, varId))
                Bound<CVarEdit>(id)->SetScaledText(QString::fromStdString(var->GetString(0, false)));
    }
    StampMakerKey();
    UpdateControls();
    return true;
}

void CAccessCodesTplDlg::StampMakerKey() {
    // Without an installation the three markers keep their values, but the two variables below are
    // still set to zero.
    if (m_context.installation) {
        const MakerKeyCode& code = m_context.installation->makerCode;
        SetVarValueById(m_source, VarId::Maker2, code.code2, 0);
        SetVarValueById(m_source, VarId::Maker3, code.code3, 0);
        SetVarValueById(m_source, VarId::Maker1, static_cast<int32_t>(code.code1), 0);
    }
    SetVarValueById(m_source, OperatorCode, 0, 0);
    SetVarValueById(m_source, VarId::CheckWord, 0, 0);
}

void CAccessCodesTplDlg::UpdateControls() {
    // The results of Bound are used below without a null test, so this must not run before the
    // edits are bound.
    if (!m_bound)
        return;
    Bound(IDC_ACCESS_KEY1)->Enable(true);
    Bound(IDC_ACCESS_KEY2)->Enable(true);
}

int CAccessCodesTplDlg::StoreControls() {
    if (!m_bound)
        return 1;
    // Stops at the first key that fails, so nothing is stored unless both are valid.
    for (const int id : {IDC_ACCESS_KEY1, IDC_ACCESS_KEY2})
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    StoreBoundControls();
    return 0;
}

} // namespace kestrix::editors
