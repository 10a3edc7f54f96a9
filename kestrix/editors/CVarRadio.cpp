/*
 * Maps between the value of a variable element and the checked button of a run: loading turns the
 * value into a button position, storing turns the checked id back into a value. Both do nothing
 * and report 1 while the binding is not valid.
 */
#include "kestrix/editors/CVarRadio.h"

namespace kestrix::editors {

int CVarRadio::Init(platform::ui::ControlHost& parent, CVar* var, int element, int firstId, int count,
                    int labelId, int valueOffset) {
    CVarCtrl::Init(parent, var, element, labelId);
    m_controlId = firstId;
    m_firstId = firstId;
    m_count = count;
    m_offset = valueOffset;
    for (int i = 0; i < count; ++i)
        if (!parent.GetDlgItem(firstId + i)) {
            // One missing button invalidates the whole run, so later loads and stores leave the
            // element alone.
            m_valid = false;
            return 1;
        }
    return 0;
}

void CVarRadio::Enable(bool enable) {
    CVarCtrl::Enable(enable);
    if (m_host)
        for (int i = 0; i < m_count; ++i)
            m_host->EnableItem(m_firstId + i, m_valid && enable);
}

void CVarRadio::SetChoice(int value) {
    if (!m_valid || !m_host)
        return;
    // With offset 1 and three buttons, value 2 checks the second; value 5 gives position 4,
    // outside the run, and checks none.
    const int position = value - m_offset;
    const int checkId = position >= 0 && position < m_count ? m_firstId + position : 0;
    m_host->CheckRadioButton(m_firstId, m_firstId + m_count - 1, checkId);
}

int CVarRadio::Load() {
    if (!m_valid || !m_host)
        return 1;
    SetChoice(m_var->GetValue(m_element));
    return 0;
}

int CVarRadio::GetCheckedId() const {
    if (!m_valid || !m_host)
        return 0;
    for (int i = 0; i < m_count; ++i)
        if (m_host->IsDlgButtonChecked(m_firstId + i) == 1)
            return m_firstId + i;
    return 0;
}

int CVarRadio::Store() {
    const int id = GetCheckedId();
    if (id == 0)
        return 1;
    m_var->SetValue(id - m_firstId + m_offset, m_element);
    return 0;
}

} // namespace kestrix::editors
