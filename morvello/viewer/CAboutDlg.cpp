/*
 * Builds the about box from a template and fills in its version line when the dialog is
 * initialised.
 */
#include "morvello/viewer/CAboutDlg.h"

#include "morvello/viewer/CMorvelloApp.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CAboutDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(230, 62);
    t.captionMsg = 141;
    t.controls = {
        {IDC_VERSION, ControlKind::Static, QRect(10, 10, 210, 9)},
        {IDC_DESCRIPTION, ControlKind::Static, QRect(10, 24, 210, 9), "", 143},
        {IDOK, ControlKind::Button, QRect(164, 40, 56, 15), "", 60, ControlStyle::Default},
    };
    return t;
}

CAboutDlg::CAboutDlg(TextLookup texts, QWidget* parent) : Dialog(Template(), std::move(texts), parent) {}

bool CAboutDlg::OnInitDialog() {
    // The template gives this control no message number, because its text is put together here:
    // message 142, a space and kVersion.
    SetDlgItemText(IDC_VERSION, Msg(142) + QLatin1Char(' ') + QLatin1String(CMorvelloApp::kVersion));
    return true;
}

} // namespace morvello
