/*
 * Moves the state of a check box to and from one variable element as a plain number. Load and
 * Store return 1 when there is no host or no valid element.
 */
#include "kestrix/editors/CVarCheck.h"

namespace kestrix::editors {

int CVarCheck::Init(platform::ui::ControlHost& parent, CVar* var, int element, int labelId) {
    CVarCtrl::Init(parent, var, element, labelId);
    if (m_valid && !m_var->IsLoaded(m_element) && parent.GetDlgItemText(m_controlId).isEmpty())
        parent.SetDlgItemText(m_controlId, QStringLiteral("*"));
    return 0;
}

void CVarCheck::Enable(bool enable) {
    CVarCtrl::Enable(enable);
    if (m_host)
        m_host->EnableItem(m_controlId, m_valid && enable);
}

int CVarCheck::Load() {
    if (!m_host)
        return 1;
    if (!m_valid) {
        // Unchecked explicitly, so that an unbound box does not keep a mark from an earlier state.
        m_host->CheckDlgButton(m_controlId, 0);
        return 1;
    }
    m_host->CheckDlgButton(m_controlId, m_var->GetValue(m_element));
    return 0;
}

int CVarCheck::Store() {
    if (!m_valid || !m_host)
        return 1;
    m_var->SetValue(m_host->IsDlgButtonChecked(m_controlId), m_element);
    return 0;
}

} // namespace kestrix::editors
