#pragma once
// The dialog shown after an audit key was read: the key's codes, memory size and clock, and
// where its audit goes. When it closes, however it is closed, it copies the historical audit
// file that the read wrote to the audit file the caller set or the user picks now: replacing it
// (through a temporary file and a rename, so that a failed copy leaves the old file as it was)
// or appending to it. The historical audit file itself is never changed.
//
// Callers: build it on the read's variable list, SetSourceFile with the historical audit file,
// optionally SetTargetFile, then DoModal.
#include "kestrix/editors/types/CAuditKeyDlg.h"

#include <functional>
#include <string>

namespace kestrix::editors {

// What the dialog takes from the program to name and ask for the audit file.
struct AuditSaveServices {
    std::string autoAuditDir;         // AutoAuditDir: the first folder of the save dialog
    std::string autoAuditExt = "TXT"; // AutoAuditExt
    bool askUserCode = false;         // AskUserCode: ask the user code when the key holds 0
    // The automatic audit file name for a user code (the program's MakeAutoAuditFileName).
    std::function<std::string(const std::string& userCode)> autoAuditFileName;
    // The user-code dialog on variable 18; empty: nothing is asked.
    std::function<void(CVar& userCode, QWidget* parent)> userCodeDlg;
    // The one-line message dialog; empty: a message box.
    std::function<void(const QString& text, QWidget* parent)> messageDlg;
};

class CReadAuditDlg : public CAuditKeyDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 186,
        IDC_TIME_LABEL = 1047,
        IDC_TIME = 1048,
        IDC_STATUS = 1227,
    };

    CReadAuditDlg(CMemVarList& list, const EditorContext& context, AuditSaveServices services,
                  QWidget* parent = nullptr);

    static platform::ui::DialogTemplate Template();

    void SetSourceFile(const std::string& path) { m_sourceFile = path; }
    // overwrite: the target is replaced; otherwise the audit is appended to it.
    void SetTargetFile(const std::string& path, bool overwrite) {
        m_targetFile = path;
        m_openMode = overwrite ? "w" : "a";
    }
    const std::string& GetTargetFile() const { return m_targetFile; }
    const std::string& GetOpenMode() const { return m_openMode; }

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    // The target the user picks in the save dialog; empty when cancelled.
    std::string AskTarget();
    // Copies the source file to the path (replacing or appending); false after reporting why.
    bool CopyAudit(const std::string& path, bool replace);
    void ShowEndMessage(const std::string& path);
    QString StatusText() const;

    AuditSaveServices m_services;
    std::string m_sourceFile;
    std::string m_targetFile;
    std::string m_openMode = "w";
};

} // namespace kestrix::editors
