/*
 * Lays out the about box from a fixed template that the constructor hands to the base dialog; the
 * version line has no text there and is filled from message 0 when the dialog initialises.
 */
#include "tarsino/CAboutDlg.h"

namespace tarsino {

using namespace platform::ui;

DialogTemplate CAboutDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(220, 62);
    t.caption = "About";
    t.captionMsg = 2;
    t.controls = {
        {IDC_VERSION, ControlKind::Static, QRect(12, 10, 196, 9)},
        {IDC_MAKER, ControlKind::Static, QRect(12, 24, 196, 9), "", 1},
        {IDOK, ControlKind::Button, QRect(162, 41, 50, 15), "OK", 3, ControlStyle::Default},
    };
    return t;
}

CAboutDlg::CAboutDlg(TextLookup texts, QWidget* parent) : Dialog(Template(), std::move(texts), parent) {}

bool CAboutDlg::OnInitDialog() {
    SetDlgItemText(IDC_VERSION, Msg(0) + " 1.04");
    return true;
}

} // namespace tarsino
