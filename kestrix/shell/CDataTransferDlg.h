#pragma once
// The modal window behind which one device operation runs: it starts the worker, shows its
// status line and progress, offers End (a stop request) and is dismissed by the worker when the
// operation is over. The worker reaches the window only through the WorkerHost calls, which run
// on the GUI thread while the worker waits; the results are read after DoModal, once the worker
// has ended.
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/ApplicationServices.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/TransferData.h"
#include "kestrix/operations/WorkerHost.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/WorkerCallQueue.h"

#include <functional>
#include <memory>

namespace kestrix::shell {

// What every transfer dialog needs from the program.
struct TransferContext {
    const MessageTable& messages;
    operations::ApplicationServices& application;
    InstallationValues installation;
    platform::ui::MessageBoxes& boxes;
    // The one-line message dialog; a message box with the information icon when not given.
    std::function<void(const QString&)> messageDlg = {};
    // The user-code dialog on a key's user code variable: false when cancelled (the variable is
    // then as it was), else true with the code typed into it. Not given: nothing is asked.
    std::function<bool(CVar& userCode)> userCodeDlg = {};
};

class CDataTransferDlg : public platform::ui::Dialog,
                         public operations::TransferData,
                         protected operations::WorkerHost {
    Q_OBJECT
public:
    enum : int {
        IDD = 163,
        IDC_STATUS = 1379,
        IDC_WARNING = 1380,
        IDC_PROGRESS = 1258,
        IDC_LOGO = 1321,
        IDC_END = 1067,
    };

    CDataTransferDlg(const TransferContext& context, std::string portName, CMemVarList* configuration,
                     int32_t count, QWidget* parent = nullptr);
    ~CDataTransferDlg() override;

    // Stores the operation code, runs the modal loop and returns when the worker has ended.
    int DoModal(int32_t operation);
    // Starts the operation without a modal loop (tests); WaitForEnd then lets events run until
    // the worker has dismissed the dialog.
    void Start(int32_t operation);
    bool WorkerFinished() const { return m_finished; }

    // A run programmed from a template file: before each key or card is first written, the
    // template is saved with the user code after the one it takes (WorkerHost::SaveNextUserCode).
    using UserCodeSaver = std::function<std::string(int32_t taken, int32_t next)>;
    void SetUserCodeSaver(UserCodeSaver saver) { m_userCodeSaver = std::move(saver); }

    // The End button.
    void OnEnd();
    virtual QWidget* GetWarningStatic() { return nullptr; }
    virtual void ShowIcon(int show) { (void)show; }

    static platform::ui::DialogTemplate Template();

protected:
    // For a derived dialog with its own template (texts, caption) over the same controls.
    CDataTransferDlg(const platform::ui::DialogTemplate& tpl, const TransferContext& context,
                     std::string portName, CMemVarList* configuration, int32_t count, QWidget* parent);
    bool OnInitDialog() override;
    void OnCancel() override;
    // Creates the worker (the generic one for the base class).
    virtual std::unique_ptr<operations::CKvThread> CreateWorker();
    void StartWorker();

    // WorkerHost: called on the worker thread.
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int position) override;
    void StepProgress(int steps) override;
    int MessageBox(const std::string& text, unsigned type) override;
    void ShowMessageDlg(const std::string& text) override;
    void ShowCardLogo(bool show) override;
    void SetCaption(const std::string& text) override;
    void ShowStatusLine(bool show) override;
    void SetWarningText(const std::string& text) override;
    void ShowWarningLine(bool show) override;
    void ShowProgress(bool show) override;
    bool AskUserCode(CVar& userCode) override;
    std::string SaveNextUserCode(int32_t taken, int32_t next) override;
    void Finish() override;

    TransferContext m_context;

private:
    void JoinWorker();

    platform::ui::WorkerCallQueue m_calls;
    std::unique_ptr<operations::CKvThread> m_worker;
    UserCodeSaver m_userCodeSaver;
    bool m_finished = false; // GUI thread only
};

} // namespace kestrix::shell
