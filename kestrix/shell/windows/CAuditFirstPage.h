#pragma once
// The audit window: the form of an operator who only collects audits. Its one button reads an
// audit key (or card) through the programmer unit, which leaves the historical audit file, and
// hands that file to the audit-key contents dialog, which writes its audit text into either one
// fixed audit file (overwritten or appended to) or a PREL file named after the key.
#include <functional>
#include <string>

#include "kestrix/model/CVarList.h"
#include "platform/ui/FormView.h"

namespace kestrix::shell {

class CKestrixApp;

// What the audit-key contents dialog gets after a reading: the key's variables, the historical
// audit file just written, and the file it writes the audit text into when it closes ("w" when
// overwrite is set, "a" otherwise). The list belongs to the reading and lives only for the call
// of the dialog (which is modal): a dialog that keeps anything of it copies it.
struct AuditKeyContents {
    CMemVarList* list = nullptr;
    std::string sourceFile;
    std::string targetFile;
    bool overwrite = true;
};
using AuditKeyContentsDialog = std::function<void(const AuditKeyContents& contents, QWidget* parent)>;

class CAuditFirstPage : public platform::ui::FormView {
    Q_OBJECT
public:
    enum : int {
        IDD = 187,
        IDC_READ = 1003,
        IDC_SET_FILE = 1014,
        IDC_OVERWRITE = 1139,
        IDC_AUDIT_FILE = 1183,
        IDC_PROFILE = 1233,
        IDC_GROUP = 1235,
        IDC_FILE_LABEL = 1303,
        IDC_APPEND = 1306,
        IDC_DEFAULT_NAME = 1320,
    };
    // The longest audit file name kept.
    static constexpr int kMaxAuditFile = 259;

    CAuditFirstPage(CKestrixApp& app, QWidget* parent = nullptr);

    static platform::ui::DialogTemplate Template();

    // The title and the control texts (again after a language change).
    void SetTexts();
    // An operator profile was activated: nothing of this window depends on it.
    void ApplyLiteConfig() {}

    // Commands.
    void OnReadKey();
    void OnSetAuditFile();
    void OnOverwrite();
    void OnAppend();
    void OnUseDefName();

    // The dialog a reading of an audit key opens; WriteAuditKeyContents until one is given.
    void SetContentsDialog(AuditKeyContentsDialog dialog) { m_contentsDialog = std::move(dialog); }
    // Writes the audit text of the historical file into the target as the audit-key contents
    // dialog does when it closes: replacing the target whole, or appending to it. False, with
    // nothing of an existing target lost, when the source cannot be read or the target written.
    static bool WriteAuditText(const std::string& source, const std::string& target, bool overwrite);

protected:
    void OnInitialUpdate() override;

private:
    void WriteAuditKeyContents(const AuditKeyContents& contents);

    CKestrixApp& m_app;
    AuditKeyContentsDialog m_contentsDialog;
};

} // namespace kestrix::shell
