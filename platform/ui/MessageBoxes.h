#pragma once
// Message boxes with the Windows button sets, icons and results. Windows receive a MessageBoxes
// object (the real one, or a scripted one in tests) instead of calling a global.
#include "platform/ui/DialogTemplate.h"

#include <QString>

class QWidget;

namespace platform::ui {

// MB_* types and ID* answers: platform/core/MessageBoxCodes.h, through DialogTemplate.h.

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the text with the buttons and icon of type; returns IDOK, IDCANCEL, IDYES, IDNO,
    // IDABORT, IDRETRY or IDIGNORE. An empty caption gives the application's name.
    virtual int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) = 0;
    int MessageBox(QWidget* parent, const QString& text, unsigned type = MB_OK) {
        return MessageBox(parent, text, QString(), type);
    }
};

} // namespace platform::ui
