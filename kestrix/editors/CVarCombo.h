#pragma once
// A drop-down list bound to a variable element in one of three modes: index (value = index of
// the selection + offset), item data (value = item data of the selection) or text (the element
// takes the combo's text). The editor fills the list before Load.
#include "kestrix/editors/CVarCtrl.h"

class QComboBox;

namespace kestrix::editors {

class CVarCombo : public CVarCtrl {
public:
    // Item data is kept in this role of the combo's items.
    static constexpr int DataRole = 0x0100; // Qt::UserRole

    using CVarCtrl::Init;
    int Init(platform::ui::ControlHost& parent, CVar* var, int element, bool textMode, int labelId,
             int valueOffset, bool itemDataMode);
    void Enable(bool enable) override;
    int Load() override;
    // 1, storing nothing, when no item is selected (index and item-data modes).
    int Store() override;
    QComboBox* Combo() const;

private:
    bool m_textMode = false;
    int m_offset = 0;
    bool m_itemDataMode = false;
};

} // namespace kestrix::editors
