/*
 * Blinks the warning line of a transfer dialog from a repeating timer, and supplies the program's
 * own template, logo switch and worker thread to the base dialog. OnInitDialog starts the timer,
 * paints the line once and then starts the worker. Each tick sets m_blink and repaints, while
 * StopBlink clears it and halts the timer. The current colour sits in one file-level variable, so
 * dialogs open together flip the same value.
 */
#include "kestrix/shell/CProgTransferDlg.h"

#include "kestrix/operations/CKestrThread.h"

#include <QLabel>
#include <QPalette>
#include <QTimer>

namespace kestrix::shell {

using namespace platform::ui;

namespace {

constexpr int kBlinkTimer = 1;
constexpr int kBlinkPeriodMs = 750;

// Shared by every transfer dialog: the colour of the warning line's last paint.
QColor s_warningColour;

QColor TextColour() {
    return QPalette().color(QPalette::WindowText);
}

QColor FaceColour() {
    return QPalette().color(QPalette::Button);
}

} // namespace

DialogTemplate CProgTransferDlg::Template() {
    DialogTemplate t = CDataTransferDlg::Template();
    t.captionMsg = 671;
    for (ControlSpec& control : t.controls)
        if (control.id == IDC_END)
            control.textMsg = 672;
    return t;
}

// Template() is static because it is called here before the base class has been built.
CProgTransferDlg::CProgTransferDlg(const TransferContext& context, std::string portName,
                                   CMemVarList* configuration, int32_t count, QWidget* parent)
    : CDataTransferDlg(Template(), context, std::move(portName), configuration, count, parent) {}

QColor CProgTransferDlg::WarningColour() {
    return s_warningColour;
}

QWidget* CProgTransferDlg::GetWarningStatic() {
    return GetDlgItem(IDC_WARNING);
}

void CProgTransferDlg::ShowIcon(int show) {
    ShowItem(IDC_LOGO, show != 0);
}

bool CProgTransferDlg::OnInitDialog() {
    m_timer = new QTimer(this);
    m_timer->setInterval(kBlinkPeriodMs);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kBlinkTimer); });
    m_timer->start();
    PaintWarning();
    StartWorker();
    return true;
}

std::unique_ptr<operations::CKvThread> CProgTransferDlg::CreateWorker() {
    return std::make_unique<operations::CKestrThread>(m_context.messages, m_context.application);
}

void CProgTransferDlg::OnTimer(int id) {
    if (id == kBlinkTimer) {
        m_blink = 1;
        PaintWarning();
    }
}

// With m_blink at 0 the next paint uses the text colour. The null check covers a call before
// OnInitDialog has made the timer.
void CProgTransferDlg::StopBlink(int id) {
    (void)id;
    m_blink = 0;
    if (m_timer)
        m_timer->stop();
}

// Each paint of the warning line flips its text between the text colour and the face colour
// while blinking; before the first tick it is drawn in the text colour.
void CProgTransferDlg::PaintWarning() {
    // The tick at 750 ms gives the face colour, the one at 1500 ms the text colour again. A colour
    // that is not the text colour, as after a palette change, goes back to it.
    if (m_blink)
        s_warningColour = s_warningColour == TextColour() ? FaceColour() : TextColour();
    else
        s_warningColour = TextColour();
    if (QWidget* line = GetWarningStatic()) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, s_warningColour);
        line->setPalette(palette);
        line->update();
    }
}

} // namespace kestrix::shell
