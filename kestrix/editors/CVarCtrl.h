#pragma once
// The binding of one dialog control to one element of a variable. A control whose variable or
// element is missing is not valid: it stays disabled together with its label whatever the
// editor asks, shows nothing, stores nothing and accepts any text. Values move between control
// and element only through Load and Store.
#include "kestrix/model/CVar.h"
#include "platform/ui/ControlHost.h"

#include <cstdint>

namespace kestrix::editors {

struct EditorContext;

class CVarCtrl {
public:
    CVarCtrl() = default;
    CVarCtrl(const CVarCtrl&) = delete;
    CVarCtrl& operator=(const CVarCtrl&) = delete;
    virtual ~CVarCtrl() = default;

    // Attaches the binding to the template control with the id (before Init).
    virtual void Attach(platform::ui::ControlHost& host, int controlId, const EditorContext* context);

    // The label is enabled exactly when the binding is valid and enable is true; the derived
    // kinds do the same for their controls.
    virtual void Enable(bool enable);
    // Binds to element `element` of the variable (none allowed); labelId 0: no label.
    virtual int Init(platform::ui::ControlHost& parent, CVar* var, int element, int labelId);
    // 0 on success, 1 when not valid (or nothing was stored).
    virtual int Load() = 0;
    virtual int Store() = 0;

    CVar* GetVar() const { return m_var; }
    bool IsValid() const { return m_valid; }
    int GetControlId() const { return m_controlId; }
    int GetElement() const { return m_element; }

protected:
    platform::ui::ControlHost* m_host = nullptr;
    const EditorContext* m_context = nullptr;
    int m_controlId = 0;
    bool m_valid = false;
    CVar* m_var = nullptr;
    uint8_t m_element = 0;
    int m_labelId = 0;
};

} // namespace kestrix::editors
