/*
 * Lets the user choose a text file and a field separator, then has the database write its export
 * there. The settings object carries the choices between runs: OnInitDialog fills the controls
 * from it, and OnOK checks the controls, writes them back and only then starts the export. A
 * refused input or a failed export leaves the dialog open for another try; success closes it.
 */
#include "morvello/database/dialogs/CExportDlg.h"

#include <QLineEdit>
#include <filesystem>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/dialogs/EnterPressesDefault.h"
#include "morvello/database/dialogs/FileFilterMessages.h"
#include "platform/ui/UiText.h"
#include "platform/ui/WaitCursor.h"

namespace morvello {

using namespace platform::ui;

namespace {

// Character codes in the form the fieldSeparator setting holds them; a setting equal to neither
// selects the "other" radio button.
constexpr int kTab = 9;
constexpr int kComma = 44;

} // namespace

DialogTemplate CExportDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(260, 150);
    t.caption = "Export";
    t.captionMsg = 168;
    t.controls = {
        {IDC_TARGETGROUP, K::GroupBox, QRect(7, 5, 246, 64), "", 169},
        {IDC_FILENAME, K::Edit, QRect(15, 19, 174, 13), "", -1, S::ReadOnly, 244},
        {IDC_SET, K::Button, QRect(195, 18, 50, 15), "", 170, S::None, 243},
        {IDC_APPEND, K::Radio, QRect(15, 39, 222, 10), "", 171, S::Group, 245},
        {IDC_OVERWRITE, K::Radio, QRect(15, 52, 222, 10), "", 172, S::None, 246},
        {IDC_SEPARATORGROUP, K::GroupBox, QRect(7, 74, 246, 46), "", 173},
        {IDC_TAB, K::Radio, QRect(15, 88, 110, 10), "", 174, S::Group, 247},
        {IDC_COMMA, K::Radio, QRect(15, 102, 110, 10), "", 175, S::None, 248},
        {IDC_OTHER, K::Radio, QRect(131, 88, 48, 10), "", 176, S::None, 249},
        {IDC_OTHERCHAR, K::Edit, QRect(181, 86, 26, 13), "", -1, S::Center, 250},
        {IDOK, K::Button, QRect(145, 128, 52, 15), "OK", 60, S::Default},
        {IDCANCEL, K::Button, QRect(201, 128, 52, 15), "Cancel", 61},
    };
    return t;
}

CExportDlg::CExportDlg(CAuditDatabase& db, DatabaseDialogSettings& settings, TextLookup texts,
                       MessageBoxes& boxes, FileDialogs& files, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_db(db), m_settings(settings), m_boxes(boxes),
      m_files(files) {
    OnCommand(IDC_SET, [this] { OnSet(); });
    EnterPressesDefault::Install(*this, IDC_SET);
    OnCommand(IDC_TAB, [this] { OnSeparator(); });
    OnCommand(IDC_COMMA, [this] { OnSeparator(); });
    OnCommand(IDC_OTHER, [this] { OnSeparator(); });
}

bool CExportDlg::OnInitDialog() {
    EnableToolTips(m_settings.toolTips != 0);
    SetDlgItemText(IDC_FILENAME, FromPath(m_settings.exportFileName));
    // Just the value 1 selects overwriting; any other stored value falls back to appending.
    CheckRadioButton(IDC_APPEND, IDC_OVERWRITE, m_settings.exportOverwrite == 1 ? IDC_OVERWRITE : IDC_APPEND);
    if (m_settings.fieldSeparator == kTab) {
        CheckRadioButton(IDC_TAB, IDC_OTHER, IDC_TAB);
    } else if (m_settings.fieldSeparator == kComma) {
        CheckRadioButton(IDC_TAB, IDC_OTHER, IDC_COMMA);
    } else {
        CheckRadioButton(IDC_TAB, IDC_OTHER, IDC_OTHER);
        const char c = static_cast<char>(m_settings.fieldSeparator);
        // A stored 59 shows as ";". Code 0 has no character to show, so the field stays empty and
        // OnOK asks for one.
        SetDlgItemText(IDC_OTHERCHAR, c == '\0' ? QString() : FromCp1252(std::string(1, c)));
    }
    // Brings the character field's enabled state in line with the radio button just checked.
    OnSeparator();
    return true;
}

void CExportDlg::OnSeparator() {
    EnableItem(IDC_OTHERCHAR, IsDlgButtonChecked(IDC_OTHER) == 1);
}

void CExportDlg::OnSet() {
    FileDialogOptions options;
    options.filter = Msg(FileFilterMessage::kTextFiles) + QStringLiteral("|*.txt||");
    options.defaultExt = QStringLiteral("txt");
    options.initialName = QStringLiteral("AuditEstesa.txt");
    options.overwritePrompt = true;
    options.fileMustExist = false;
    // A cancelled file dialog returns no path, and the name shown before stays.
    if (const std::optional<QString> path = m_files.GetSaveFileName(this, options))
        SetDlgItemText(IDC_FILENAME, *path);
}

void CExportDlg::OnOK() {
    const QString path = GetDlgItemText(IDC_FILENAME);
    if (path.isEmpty()) {
        m_boxes.MessageBox(this, Msg(178), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    int separator = kTab;
    if (IsDlgButtonChecked(IDC_COMMA) == 1) {
        separator = kComma;
    } else if (IsDlgButtonChecked(IDC_OTHER) == 1) {
        // The separator is a single byte of code page 1252: of a longer entry such as "ab" only
        // "a" is used.
        const std::string other = ToCp1252(GetDlgItemText(IDC_OTHERCHAR));
        if (other.empty()) {
            m_boxes.MessageBox(this, Msg(177), MB_OK | MB_ICONEXCLAMATION);
            GetDlgItem(IDC_OTHERCHAR)->setFocus();
            return;
        }
        // Through unsigned char, codes above 127 stay positive where char is signed: "§" is stored
        // as 167, not -89.
        separator = static_cast<unsigned char>(other[0]);
    }
    // Stored before the export runs, so the choices are kept even when it fails.
    m_settings.fieldSeparator = separator;
    m_settings.exportFileName = ToPath(path);
    m_settings.exportOverwrite = IsDlgButtonChecked(IDC_APPEND) == 1 ? 0 : 1;
    if (m_settings.stored) {
        m_settings.stored();
    }

    // The database file itself is never a target: the export would replace or extend it.
    std::error_code ec;
    // Compares the files themselves, not the spelling of their paths, so a relative path or a link
    // to the database is caught too. A target that does not exist yet cannot be the database: the
    // result is then false and the export goes on.
    const bool isDatabase = std::filesystem::equivalent(m_settings.exportFileName, m_db.GetPath(), ec) && !ec;
    bool written = false;
    if (!isDatabase) {
        WaitCursor wait;
        written = m_db.Export(m_settings.exportFileName, static_cast<char>(separator),
                              m_settings.exportOverwrite == 1);
    }
    if (written) {
        m_boxes.MessageBox(this, Msg(180), MB_OK | MB_ICONINFORMATION);
        EndDialog(IDOK);
        return;
    }
    // When the target was the database, no export ran and this error says nothing about it;
    // isDatabase is therefore tested first below.
    const DatabaseError& error = m_db.GetLastError();
    const QString text =
        isDatabase || error.kind == DatabaseErrorKind::FileOpen || error.kind == DatabaseErrorKind::None
            ? FormatMsg(179, m_settings.exportFileName)
            : DatabaseErrorText(error, Texts());
    m_boxes.MessageBox(this, text, MB_OK | MB_ICONERROR);
}

} // namespace morvello
