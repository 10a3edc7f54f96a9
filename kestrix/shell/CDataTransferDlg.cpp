/*
 * Runs one device operation on a worker thread while the GUI thread keeps the window alive.
 * Opening the dialog stores the operation code, then sets up and starts the worker. From there the
 * worker drives the window: its host calls pass lambdas through m_calls to the GUI thread, and
 * Call blocks until the lambda has run. End only requests a stop; the window goes when the worker
 * calls Finish. The thread is joined before DoModal returns, or else in the destructor.
 */
#include "kestrix/shell/CDataTransferDlg.h"

#include "platform/ui/UiText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>

namespace kestrix::shell {

using namespace platform::ui;

namespace {

TextLookup LookupOf(const MessageTable& messages) {
    // The lookup keeps a reference, so the message table must outlive the dialog.
    return [&messages](int n) { return FromCp1252(messages.Get(n)); };
}

} // namespace

DialogTemplate CDataTransferDlg::Template() {
    // Status and warning lines share one rectangle, so only one of them should be visible at a
    // time.
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(243, 53);
    t.caption = "Data transfer...";
    t.controls = {
        {IDC_STATUS, ControlKind::Static, QRect(7, 7, 229, 10)},
        {IDC_WARNING, ControlKind::Static, QRect(7, 7, 229, 10), "", -1, ControlStyle::Hidden},
        {IDC_PROGRESS, ControlKind::Progress, QRect(7, 17, 229, 10)},
        {IDC_LOGO, ControlKind::Static, QRect(7, 35, 66, 11), "mifare", -1,
         ControlStyle::Hidden | ControlStyle::Border},
        {IDC_END, ControlKind::Button, QRect(186, 32, 50, 14), "End"},
        {IDCANCEL, ControlKind::Button, QRect(132, 32, 50, 14), "Cancel", -1,
         ControlStyle::Hidden | ControlStyle::Disabled},
    };
    return t;
}

CDataTransferDlg::CDataTransferDlg(const TransferContext& context, std::string portName,
                                   CMemVarList* configuration, int32_t count, QWidget* parent)
    : CDataTransferDlg(Template(), context, std::move(portName), configuration, count, parent) {}

CDataTransferDlg::CDataTransferDlg(const DialogTemplate& tpl, const TransferContext& context,
                                   std::string portName, CMemVarList* configuration, int32_t count,
                                   QWidget* parent)
    : Dialog(tpl, LookupOf(context.messages), parent),
      TransferData(std::move(portName), configuration, count), m_context(context) {
    // No close box: the operator ends an operation with End only.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~Qt::WindowCloseButtonHint & ~Qt::WindowSystemMenuHint);
    OnCommand(IDC_END, [this] { OnEnd(); });
}

CDataTransferDlg::~CDataTransferDlg() {
    // A dialog destroyed while its worker runs (never in the program) still waits for it.
    if (m_worker) {
        RequestStop();
        // The worker may be blocked in a host call that only this thread can run: draining the
        // queue lets it reach Finish, where a bare join would hang.
        while (!m_finished) {
            m_calls.Drain();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        JoinWorker();
    }
}

int CDataTransferDlg::DoModal(int32_t operation) {
    // Stored first, because the worker starts while the dialog opens.
    SetOperation(operation);
    const int result = Dialog::DoModal();
    // The window can be dismissed while the thread is still on its last steps; the join makes the
    // results final for the caller.
    JoinWorker();
    return result;
}

// Does not join: the worker stays until the destructor waits for it.
void CDataTransferDlg::Start(int32_t operation) {
    SetOperation(operation);
    Create();
}

bool CDataTransferDlg::OnInitDialog() {
    StartWorker();
    return true;
}

std::unique_ptr<operations::CKvThread> CDataTransferDlg::CreateWorker() {
    return std::make_unique<operations::CKvThread>();
}

// Everything is handed over before Start, since the thread may use it from then on. The worker
// holds a pointer to the stop flag, so this object must outlive the thread.
void CDataTransferDlg::StartWorker() {
    m_finished = false;
    m_worker = CreateWorker();
    m_worker->SetOwner(this);
    m_worker->SetControls(this, &StopFlag());
    m_worker->SetPortName(GetPortName());
    m_worker->SetInstallation(m_context.installation);
    m_worker->Start();
}

void CDataTransferDlg::JoinWorker() {
    if (m_worker) {
        m_worker->Join();
        // With the pointer cleared a second call does nothing, and after DoModal the destructor
        // has nothing to wait for.
        m_worker.reset();
    }
}

void CDataTransferDlg::OnEnd() {
    RequestStop();
    // A key or card being written is finished before the run stops: the operator is told so, on
    // the warning line in place of the status line, whose texts would overwrite it.
    const operations::MediumUnderWay medium = GetMediumUnderWay();
    if (medium == operations::MediumUnderWay::None)
        return;
    const QString text =
        FromCp1252(m_context.messages.Get(medium == operations::MediumUnderWay::Card ? 871 : 870));
    // The base class has no warning line: there the text goes to the status line, until the next
    // status text replaces it.
    if (QWidget* line = GetWarningStatic()) {
        SetDlgItemText(IDC_WARNING, text);
        if (auto* status = Item<QWidget>(IDC_STATUS))
            status->setVisible(false);
        line->setVisible(true);
    } else {
        SetDlgItemText(IDC_STATUS, text);
    }
}

void CDataTransferDlg::OnCancel() {
    // Only the worker ends the dialog: Escape while it runs does nothing.
    if (m_finished)
        EndDialog(IDCANCEL);
}

void CDataTransferDlg::SetStatusText(const std::string& text) {
    m_calls.Call([&] {
        // The status line shows one line: the line feed the worker appends is not drawn.
        std::string shown = text;
        // Only line ends at the end go: "Ready\r\n" shows as "Ready", while a break inside the
        // text stays.
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
            shown.pop_back();
        SetDlgItemText(IDC_STATUS, FromCp1252(shown));
    });
}

void CDataTransferDlg::SetProgressRange(int lower, int upper) {
    m_calls.Call([&] {
        if (auto* bar = Item<QProgressBar>(IDC_PROGRESS))
            bar->setRange(lower, upper);
    });
}

void CDataTransferDlg::SetProgressPos(int position) {
    m_calls.Call([&] {
        if (auto* bar = Item<QProgressBar>(IDC_PROGRESS))
            bar->setValue(position);
    });
}

void CDataTransferDlg::StepProgress(int steps) {
    m_calls.Call([&] {
        // Qt ignores a value above the maximum: at 95 of 100, a step of 10 would leave the bar at
        // 95 without the limit, and now fills it to 100.
        if (auto* bar = Item<QProgressBar>(IDC_PROGRESS))
            bar->setValue(std::min(bar->maximum(), bar->value() + steps));
    });
}

int CDataTransferDlg::MessageBox(const std::string& text, unsigned type) {
    int answer = IDOK;
    // Writing to a local by reference works only because Call returns after the lambda has run.
    m_calls.Call([&] { answer = m_context.boxes.MessageBox(this, FromCp1252(text), type); });
    return answer;
}

void CDataTransferDlg::ShowMessageDlg(const std::string& text) {
    m_calls.Call([&] {
        if (m_context.messageDlg)
            m_context.messageDlg(FromCp1252(text));
        else
            m_context.boxes.MessageBox(this, FromCp1252(text), MB_OK | MB_ICONINFORMATION);
    });
}

void CDataTransferDlg::ShowCardLogo(bool show) {
    // ShowIcon does nothing in the base class, so a logo appears only in a dialog that overrides
    // it.
    m_calls.Call([&] { ShowIcon(show ? 1 : 0); });
}

void CDataTransferDlg::SetCaption(const std::string& text) {
    m_calls.Call([&] { setWindowTitle(FromCp1252(text)); });
}

void CDataTransferDlg::ShowStatusLine(bool show) {
    m_calls.Call([&] {
        if (auto* line = Item<QWidget>(IDC_STATUS))
            line->setVisible(show);
    });
}

void CDataTransferDlg::SetWarningText(const std::string& text) {
    m_calls.Call([&] {
        if (GetWarningStatic())
            SetDlgItemText(IDC_WARNING, FromCp1252(text));
    });
}

void CDataTransferDlg::ShowWarningLine(bool show) {
    m_calls.Call([&] {
        if (QWidget* line = GetWarningStatic())
            line->setVisible(show);
    });
}

void CDataTransferDlg::ShowProgress(bool show) {
    m_calls.Call([&] {
        if (auto* bar = Item<QProgressBar>(IDC_PROGRESS))
            bar->setVisible(show);
    });
}

bool CDataTransferDlg::AskUserCode(CVar& userCode) {
    // The worker waits for the answer: the variable is the GUI thread's until the call returns.
    bool typed = false;
    // No dialog function counts as a cancelled one; calling an empty std::function would throw.
    m_calls.Call([&] { typed = m_context.userCodeDlg && m_context.userCodeDlg(userCode); });
    return typed;
}

std::string CDataTransferDlg::SaveNextUserCode(int32_t taken, int32_t next) {
    std::string failure;
    m_calls.Call([&] {
        // Without a saver the result stays empty, the same as when a saver returns an empty text.
        if (m_userCodeSaver)
            failure = m_userCodeSaver(taken, next);
    });
    return failure;
}

void CDataTransferDlg::Finish() {
    m_calls.Post([this] {
        // Set on the GUI thread, where OnCancel and the destructor's loop read it. The IDCANCEL
        // below is given for every outcome, so it does not tell whether the operation succeeded.
        m_finished = true;
        EndDialog(IDCANCEL);
    });
}

} // namespace kestrix::shell
