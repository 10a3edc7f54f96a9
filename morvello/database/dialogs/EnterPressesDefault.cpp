/*
 * Filters the key presses of one button so that a plain Enter runs the dialog's default command,
 * while other events go on to the base filter.
 */
#include "morvello/database/dialogs/EnterPressesDefault.h"

#include <QKeyEvent>

#include "platform/ui/Dialog.h"

namespace morvello {

EnterPressesDefault::EnterPressesDefault(platform::ui::Dialog& dialog) : QObject(&dialog), m_dialog(dialog) {}

void EnterPressesDefault::Install(platform::ui::Dialog& dialog, int buttonId) {
    if (QWidget* button = dialog.GetDlgItem(buttonId)) {
        button->installEventFilter(new EnterPressesDefault(dialog));
    }
}

bool EnterPressesDefault::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Qt sets KeypadModifier for the keypad's Enter, so it counts as plain; Ctrl+Enter or
    // Shift+Enter does not.
    const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
    if (!plain || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) {
        return QObject::eventFilter(watched, event);
    }
    // As the dialog runs its default command: not while that button is disabled (work under way).
    const int id = m_dialog.GetDefaultId();
    const QWidget* button = m_dialog.GetDlgItem(id);
    if (!button || button->isEnabled()) {
        m_dialog.RunCommand(id);
    }
    // The key is consumed even when the default button is disabled, so the focused button does not
    // react to it instead.
    return true;
}

} // namespace morvello
