#pragma once
// The archive dialog: the history database, append or overwrite, and which operations to move
// (all, or those up to a date); OK moves them out of the main database.
#include <QDateTime>

#include "morvello/database/dialogs/DatabaseDialogSettings.h"
#include "platform/ui/BackgroundWork.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"

class CAuditDatabase;

namespace morvello {

class CFilingDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 159,
        IDC_TARGETGROUP = 1107,
        IDC_SET = 1104,
        IDC_DBNAME = 1123,
        IDC_APPEND = 1105,
        IDC_OVERWRITE = 1106,
        IDC_OPERATIONSGROUP = 1108,
        IDC_ALL = 1109,
        IDC_BEFORE = 1110,
        IDC_DATE = 1112,
    };

    // db: the main database; settings: read at start, written by OK.
    CFilingDlg(CAuditDatabase& db, DatabaseDialogSettings& settings, platform::ui::TextLookup texts,
               platform::ui::MessageBoxes& boxes, platform::ui::FileDialogs& files,
               QWidget* parent = nullptr);

    static platform::ui::DialogTemplate Template();

    // The last second of the picker's day, read as a time of the device clock (the way
    // "Ora Operazione" is stored): seconds since 1970-01-01 00:00, no time-zone conversion. The
    // archive takes the operations up to and including the chosen day, whatever the time of day
    // it runs or the time a stored limit carried.
    long GetPickerTime() const;
    // Sets the picker to the day of such a time value.
    void SetPickerTime(long time);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    // Closing waits for the archive under way.
    void OnCancel() override;

private:
    void OnSet();
    void OnOperations();
    // While the archive runs: the controls disabled.
    void SetBusy(bool busy);

    CAuditDatabase& m_db;
    DatabaseDialogSettings& m_settings;
    platform::ui::MessageBoxes& m_boxes;
    platform::ui::FileDialogs& m_files;
    platform::ui::BackgroundWork m_work;
};

} // namespace morvello
