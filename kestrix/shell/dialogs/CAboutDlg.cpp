/*
 * Lays out an about box from a fixed template and fills it once, when the dialog starts. The
 * constructor only stores its arguments; OnInitDialog then picks the title, icon and logo by
 * m_programmerMode and loads the two text lines and the button caption by message number. Nothing
 * is written back.
 */
#include "kestrix/shell/dialogs/CAboutDlg.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CAboutDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(235, 82);
    t.caption = "About Kestrix";
    t.controls = {
        {IDC_ICON, ControlKind::Picture, QRect(11, 14, 21, 20)},
        {IDC_TITLE, ControlKind::Static, QRect(40, 10, 136, 9)},
        {IDC_LINE1, ControlKind::Static, QRect(40, 25, 136, 9)},
        {IDC_LINE2, ControlKind::Static, QRect(40, 40, 136, 9)},
        {IDC_LOGO, ControlKind::Picture, QRect(40, 54, 60, 20), "", -1, ControlStyle::Border},
        {IDOK, ControlKind::Button, QRect(178, 7, 50, 14), "OK", -1, ControlStyle::Default},
    };
    return t;
}

CAboutDlg::CAboutDlg(bool programmerMode, QString version, uint8_t programmerKind, TextLookup texts,
                     QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_programmerMode(programmerMode),
      m_version(std::move(version)), m_programmerKind(programmerKind) {}

bool CAboutDlg::OnInitDialog() {
    QString title;
    auto* icon = Item<QLabel>(IDC_ICON);
    // The version passed in is used in this branch alone; the other one shows the fixed kRevision.
    if (m_programmerMode) {
        setWindowTitle(QStringLiteral("VELDRO PROGRAMMER"));
        title = QStringLiteral("Veldro Programmer - ") + m_version;
        const QIcon programmer = style()->standardIcon(QStyle::SP_DriveHDIcon);
        // A style may supply no drive icon; the picture control is then hidden rather than left
        // empty.
        if (icon && !programmer.isNull())
            icon->setPixmap(programmer.pixmap(32, 32));
        else
            ShowItem(IDC_ICON, false);
        // Kinds 2 and 4 show the logo frame, all others hide it.
        ShowItem(IDC_LOGO, m_programmerKind == 2 || m_programmerKind == 4);
    } else {
        title = QStringLiteral("Kestrix - ") + kRevision;
        if (icon)
            icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
        ShowItem(IDC_LOGO, false);
    }
    // The text is set even while the frame is hidden, so visibility alone decides what is seen.
    if (auto* logo = Item<QLabel>(IDC_LOGO)) {
        logo->setText(QStringLiteral("Mifare"));
        logo->setAlignment(Qt::AlignCenter);
    }
    SetDlgItemText(IDC_TITLE, title);
    SetDlgItemMsg(IDC_LINE1, 450);
    SetDlgItemMsg(IDC_LINE2, 451);
    SetDlgItemMsg(IDOK, 452);
    return true;
}

} // namespace kestrix::shell
