#pragma once
// Message boxes with the Windows button sets, icons and results. Windows receive a MessageBoxes
// object (the real one, or a scripted one in tests) instead of calling a global.
#include "platform/ui/DialogTemplate.h"

#include <QString>

class QWidget;

namespace platform::ui {

// Button sets (low nibble) and icons, as the Windows message box flags.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;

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
