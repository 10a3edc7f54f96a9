#include "morvello/database/dialogs/CFilingDlg.h"

#include <QDateEdit>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/dialogs/DatabaseAddressField.h"
#include "morvello/database/dialogs/EnterPressesDefault.h"
#include "morvello/database/dialogs/FileFilterMessages.h"
#include "platform/ui/UiText.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CFilingDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(260, 150);
    t.caption = "Archive";
    t.captionMsg = 181;
    t.controls = {
        {IDC_TARGETGROUP, K::GroupBox, QRect(7, 5, 246, 64), "", 182},
        {IDC_DBNAME, K::Edit, QRect(15, 19, 174, 13), "", -1, S::None, 205},
        {IDC_SET, K::Button, QRect(195, 18, 50, 15), "", 170, S::None, 204},
        {IDC_APPEND, K::Radio, QRect(15, 39, 222, 10), "", 171, S::Group, 206},
        {IDC_OVERWRITE, K::Radio, QRect(15, 52, 222, 10), "", 172, S::None, 207},
        {IDC_OPERATIONSGROUP, K::GroupBox, QRect(7, 74, 246, 46), "", 183},
        {IDC_ALL, K::Radio, QRect(15, 88, 230, 10), "", 184, S::Group, 208},
        {IDC_BEFORE, K::Radio, QRect(15, 103, 120, 10), "", 185, S::None, 209},
        {IDC_DATE, K::DateTime, QRect(139, 101, 70, 13), "", -1, S::None, 210},
        {IDOK, K::Button, QRect(145, 128, 52, 15), "OK", 60, S::Default},
        {IDCANCEL, K::Button, QRect(201, 128, 52, 15), "Cancel", 61},
    };
    return t;
}

CFilingDlg::CFilingDlg(CAuditDatabase& db, DatabaseDialogSettings& settings, TextLookup texts,
                       MessageBoxes& boxes, FileDialogs& files, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_db(db), m_settings(settings), m_boxes(boxes),
      m_files(files) {
    OnCommand(IDC_SET, [this] { OnSet(); });
    EnterPressesDefault::Install(*this, IDC_SET);
    OnCommand(IDC_ALL, [this] { OnOperations(); });
    OnCommand(IDC_BEFORE, [this] { OnOperations(); });
}

bool CFilingDlg::OnInitDialog() {
    EnableToolTips(m_settings.toolTips != 0);
    auto* picker = Item<QDateEdit>(IDC_DATE);
    // Time values of the device clock fit a signed 32-bit number.
    picker->setDateRange(QDate(1970, 1, 1), QDate(2037, 12, 31));
    // The date as the program writes dates in either language (the report criteria's, the
    // locations'): not in the form of the default locale, which shows a two-digit year in Italian
    // and a month's English name where no language was set.
    picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    SetDlgItemText(IDC_DBNAME, FromPath(m_settings.historyDbName));
    CheckRadioButton(IDC_APPEND, IDC_OVERWRITE,
                     m_settings.historyOverwrite == 1 ? IDC_OVERWRITE : IDC_APPEND);
    if (m_settings.historyDate == -1) {
        CheckRadioButton(IDC_ALL, IDC_BEFORE, IDC_ALL);
        // The device clock keeps local time: today as the wall clock shows it.
        picker->setDate(QDate::currentDate());
    } else {
        CheckRadioButton(IDC_ALL, IDC_BEFORE, IDC_BEFORE);
        SetPickerTime(m_settings.historyDate);
    }
    OnOperations();
    return true;
}

long CFilingDlg::GetPickerTime() const {
    const QDateTime endOfDay(Item<QDateEdit>(IDC_DATE)->date(), QTime(23, 59, 59), Qt::UTC);
    return static_cast<long>(endOfDay.toSecsSinceEpoch());
}

void CFilingDlg::SetPickerTime(long time) {
    Item<QDateEdit>(IDC_DATE)->setDate(QDateTime::fromSecsSinceEpoch(time, Qt::UTC).date());
}

void CFilingDlg::OnOperations() {
    EnableItem(IDC_DATE, IsDlgButtonChecked(IDC_BEFORE) == 1);
}

void CFilingDlg::OnSet() {
    FileDialogOptions options;
    options.filter = Msg(FileFilterMessage::kMdbFiles) + QStringLiteral("|*.mdb||");
    options.defaultExt = QStringLiteral("mdb");
    options.initialName = QStringLiteral("HistoryDb.mdb");
    // Adding to an existing history is what "Append" is for: only "Overwrite" asks before
    // replacing the chosen file.
    options.overwritePrompt = IsDlgButtonChecked(IDC_OVERWRITE) == 1;
    options.fileMustExist = false;
    if (const std::optional<QString> path = m_files.GetSaveFileName(this, options))
        SetDlgItemText(IDC_DBNAME, *path);
}

void CFilingDlg::OnOK() {
    if (m_work.IsRunning()) {
        return;
    }
    const QString path = GetDlgItemText(IDC_DBNAME);
    if (path.isEmpty()) {
        m_boxes.MessageBox(this, Msg(DatabaseErrorMessage::kNoDatabaseName), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // A server's address with a password is neither kept nor shown again.
    const DatabaseAddressCheck check = CheckDatabaseAddress(ToPath(path), Texts());
    if (!check.refusal.isEmpty()) {
        SetDlgItemText(IDC_DBNAME, FromPath(check.shown));
        m_boxes.MessageBox(this, check.refusal, MB_OK | MB_ICONEXCLAMATION);
        GetDlgItem(IDC_DBNAME)->setFocus();
        return;
    }
    m_settings.historyDbName = ToPath(path);
    m_settings.historyOverwrite = IsDlgButtonChecked(IDC_APPEND) == 1 ? 0 : 1;
    const long limit = IsDlgButtonChecked(IDC_ALL) == 1 ? -1 : GetPickerTime();
    m_settings.historyDate = static_cast<int>(limit);
    if (m_settings.stored) {
        m_settings.stored();
    }

    // The archive runs on a worker, on a connection of its own, while the window answers; the
    // dialog takes no command meanwhile. Closing the program waits for it.
    int moved = 0;
    DatabaseError error;
    SetBusy(true);
    m_work.Run([&](const std::atomic<bool>&) {
        CAuditDatabase db(m_db.GetPath(), m_db.GetAccess());
        moved = db.Archive(m_settings.historyDbName, limit, m_settings.historyOverwrite == 1);
        error = db.GetLastError();
    });
    SetBusy(false);
    if (moved >= 0) {
        m_boxes.MessageBox(this, FormatMsg(188, moved), MB_OK | MB_ICONINFORMATION);
        EndDialog(IDOK);
    } else if (moved == ArchiveResult::kCannotRemove) {
        m_boxes.MessageBox(this, FormatMsg(186, m_settings.historyDbName) + ' ' + Msg(187),
                           MB_OK | MB_ICONERROR);
    } else if (error.server == ServerFault::NoRights) {
        // Refused by the server in one transaction: said so, before the right that lacked.
        m_boxes.MessageBox(this,
                           Msg(DatabaseErrorMessage::kArchiveRefused) + QLatin1Char('\n') +
                               DatabaseErrorText(error, Texts()),
                           MB_OK | MB_ICONERROR);
    } else {
        m_boxes.MessageBox(this, DatabaseErrorText(error, Texts()), MB_OK | MB_ICONERROR);
    }
}

void CFilingDlg::OnCancel() {
    if (m_work.IsRunning()) {
        return;
    }
    Dialog::OnCancel();
}

void CFilingDlg::SetBusy(bool busy) {
    for (const int id : std::initializer_list<int>{IDC_SET, IDC_APPEND, IDC_OVERWRITE, IDC_ALL, IDC_BEFORE,
                                                   IDC_DATE, IDOK, IDCANCEL}) {
        EnableItem(id, !busy);
    }
    if (!busy) {
        OnOperations();
    }
}

} // namespace morvello
