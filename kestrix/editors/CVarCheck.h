#pragma once
// A check box bound to a variable element: unchecked 0, checked 1, indeterminate 2.
#include "kestrix/editors/CVarCtrl.h"

namespace kestrix::editors {

class CVarCheck : public CVarCtrl {
public:
    // Binds; a check box without a caption whose element the configuration file did not supply
    // shows "*".
    int Init(platform::ui::ControlHost& parent, CVar* var, int element, int labelId) override;
    void Enable(bool enable) override;
    int Load() override;
    int Store() override;
};

} // namespace kestrix::editors
