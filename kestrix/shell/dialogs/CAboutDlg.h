#pragma once
// The about box, in program mode (program name and revision) or in programmer mode (the
// identification of the programmer unit, with the card logo for card programmers).
#include "platform/ui/Dialog.h"

#include <cstdint>

namespace kestrix::shell {

class CAboutDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 100,
        IDC_TITLE = 1168,
        IDC_ICON = 1169,
        IDC_LINE1 = 1214,
        IDC_LINE2 = 1215,
        IDC_LOGO = 1321
    };
    CAboutDlg(bool programmerMode, QString version, uint8_t programmerKind, platform::ui::TextLookup texts,
              QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    static constexpr const char* kRevision = "Rev. 4.05";

protected:
    bool OnInitDialog() override;

private:
    bool m_programmerMode;
    QString m_version;
    uint8_t m_programmerKind;
};

} // namespace kestrix::shell
