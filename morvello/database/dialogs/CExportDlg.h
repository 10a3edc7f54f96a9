#pragma once
// The export dialog: the text file to write, append or overwrite, and the field separator;
// OK writes every row of the main database's table Audit to the file.
#include "morvello/database/dialogs/DatabaseDialogSettings.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"

class CAuditDatabase;

namespace morvello {

class CExportDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 158,
        IDC_TARGETGROUP = 1107,
        IDC_SET = 1104,
        IDC_FILENAME = 1126,
        IDC_APPEND = 1105,
        IDC_OVERWRITE = 1106,
        IDC_SEPARATORGROUP = 1101,
        IDC_TAB = 1097,
        IDC_COMMA = 1098,
        IDC_OTHER = 1099,
        IDC_OTHERCHAR = 1100,
    };

    // db: the main database; settings: read at start, written by OK.
    CExportDlg(CAuditDatabase& db, DatabaseDialogSettings& settings, platform::ui::TextLookup texts,
               platform::ui::MessageBoxes& boxes, platform::ui::FileDialogs& files,
               QWidget* parent = nullptr);

    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnSet();
    void OnSeparator();

    CAuditDatabase& m_db;
    DatabaseDialogSettings& m_settings;
    platform::ui::MessageBoxes& m_boxes;
    platform::ui::FileDialogs& m_files;
};

} // namespace morvello
