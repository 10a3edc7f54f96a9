/*
 * Keeps the state shared by the control bindings and decides once, in Init, whether a binding is
 * valid.
 */
#include "kestrix/editors/CVarCtrl.h"

namespace kestrix::editors {

void CVarCtrl::Attach(platform::ui::ControlHost& host, int controlId, const EditorContext* context) {
    m_host = &host;
    m_controlId = controlId;
    m_context = context;
}

void CVarCtrl::Enable(bool enable) {
    if (m_host && m_labelId != 0)
        m_host->EnableItem(m_labelId, m_valid && enable);
}

int CVarCtrl::Init(platform::ui::ControlHost& parent, CVar* var, int element, int labelId) {
    m_host = &parent;
    m_var = var;
    m_element = static_cast<uint8_t>(element);
    m_labelId = labelId;
    // The null test must come first. With a count of 3, elements 0 to 2 are valid.
    m_valid = var != nullptr && element >= 0 && var->GetCount() > element;
    return 0;
}

} // namespace kestrix::editors
