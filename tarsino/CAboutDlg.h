#pragma once
// The about box: program name and version, and the maker's line.
#include "platform/ui/Dialog.h"

namespace tarsino {

class CAboutDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 100, IDC_VERSION = 1001, IDC_MAKER = 1002 };
    explicit CAboutDlg(platform::ui::TextLookup texts, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;
};

} // namespace tarsino
