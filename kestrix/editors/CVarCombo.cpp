/*
 * Translates between the selection of a combo and one variable element. Init fixes the mode, which
 * Load and Store must share for a value to survive the round trip; text mode takes precedence over
 * item data, and index mode is what remains.
 */
#include "kestrix/editors/CVarCombo.h"

#include "platform/ui/UiText.h"

#include <QComboBox>
#include <string>

namespace kestrix::editors {

using namespace platform::ui;

QComboBox* CVarCombo::Combo() const {
    return m_host ? m_host->Item<QComboBox>(m_controlId) : nullptr;
}

int CVarCombo::Init(ControlHost& parent, CVar* var, int element, bool textMode, int labelId, int valueOffset,
                    bool itemDataMode) {
    CVarCtrl::Init(parent, var, element, labelId);
    m_textMode = textMode;
    m_offset = valueOffset;
    m_itemDataMode = itemDataMode;
    return 0;
}

void CVarCombo::Enable(bool enable) {
    CVarCtrl::Enable(enable);
    if (m_host)
        m_host->EnableItem(m_controlId, m_valid && enable);
}

int CVarCombo::Load() {
    QComboBox* combo = Combo();
    if (!m_valid || !combo)
        return 1;
    if (m_textMode) {
        std::string text;
        m_var->GetStringRaw(text, m_element, false);
        // Exact text, letter case ignored; no match keeps the selection.
        const int index = combo->findText(FromCp1252(text), Qt::MatchFixedString);
        if (index >= 0)
            combo->setCurrentIndex(index);
    } else if (m_itemDataMode) {
        const int index = combo->findData(m_var->GetValue(m_element), DataRole);
        if (index >= 0)
            combo->setCurrentIndex(index);
    } else {
        // With an offset of 1, the value 3 selects index 2, and Store turns index 2 back into 3. A
        // value outside the list clears the selection, after which Store leaves the element alone.
        const int index = m_var->GetValue(m_element) - m_offset;
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
    return 0;
}

int CVarCombo::Store() {
    QComboBox* combo = Combo();
    if (!m_valid || !combo)
        return 1;
    if (m_textMode) {
        // Takes the combo's current text without asking for a selected item, cut to 127
        // characters.
        m_var->SetString(ToCp1252(combo->currentText().left(127)), m_element, false);
        return 0;
    }
    const int index = combo->currentIndex();
    if (index < 0)
        return 1;
    const int value = m_itemDataMode ? combo->itemData(index, DataRole).toInt() : index + m_offset;
    m_var->SetValue(value, m_element);
    return 0;
}

} // namespace kestrix::editors
