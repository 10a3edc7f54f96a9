/*
 * Answers message boxes without showing them, from queued results or else the default button.
 */
#include "platform/ui/ScriptedMessageBoxes.h"

namespace platform::ui {

int ScriptedMessageBoxes::DefaultResult(unsigned type) {
    std::vector<int> buttons;
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        buttons = {IDOK, IDCANCEL};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {IDABORT, IDRETRY, IDIGNORE};
        break;
    case MB_YESNOCANCEL:
        buttons = {IDYES, IDNO, IDCANCEL};
        break;
    case MB_YESNO:
        buttons = {IDYES, IDNO};
        break;
    case MB_RETRYCANCEL:
        buttons = {IDRETRY, IDCANCEL};
        break;
    default:
        buttons = {IDOK};
        break;
    }
    // MB_YESNOCANCEL with MB_DEFBUTTON2 gives index 1, IDNO; MB_OKCANCEL with MB_DEFBUTTON3 gives
    // index 2, past its two buttons, and falls back to IDOK.
    size_t index = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    return index < buttons.size() ? buttons[index] : buttons[0];
}

int ScriptedMessageBoxes::MessageBox(QWidget*, const QString& text, const QString& caption, unsigned type) {
    // Runs before the queue is read, so the action can still queue this box's answer.
    if (m_whileShown)
        m_whileShown(text);
    int result;
    if (m_answers.empty()) {
        result = DefaultResult(type);
        // A plain OK box leaves nothing to choose, so it is not counted.
        if ((type & 0x0F) != MB_OK)
            ++m_unexpected;
    } else {
        result = m_answers.front();
        m_answers.pop_front();
    }
    m_shown.push_back({text, caption, type, result});
    return result;
}

} // namespace platform::ui
