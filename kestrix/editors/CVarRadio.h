#pragma once
// A run of radio buttons with consecutive ids bound to a variable element: the button at
// position p (from 0) stands for the value p + offset.
#include "kestrix/editors/CVarCtrl.h"

namespace kestrix::editors {

class CVarRadio : public CVarCtrl {
public:
    using CVarCtrl::Init;
    // Binds the run firstId .. firstId + count - 1; 1 when a button of the run is missing.
    int Init(platform::ui::ControlHost& parent, CVar* var, int element, int firstId, int count, int labelId,
             int valueOffset);
    void Enable(bool enable) override;
    int Load() override;
    // 1, storing nothing, when no button is checked.
    int Store() override;
    // The first checked button of the run, 0 when none is or the run is not valid.
    int GetCheckedId() const;
    // Checks the button of the value (none for a value outside the run) without storing.
    void SetChoice(int value);

private:
    int m_firstId = 0;
    int m_count = 0;
    int m_offset = 0;
};

} // namespace kestrix::editors
