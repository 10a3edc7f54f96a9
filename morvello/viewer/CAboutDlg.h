#pragma once
// The about box: program name and version, and the program's description.
#include "platform/ui/Dialog.h"

namespace morvello {

class CAboutDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 100, IDC_VERSION = 1093, IDC_DESCRIPTION = 1094 };
    explicit CAboutDlg(platform::ui::TextLookup texts, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;
};

} // namespace morvello
