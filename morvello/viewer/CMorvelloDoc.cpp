/*
 * Ties one report window to the database it reads and passes what its panes ask for on to the
 * application. The application builds the document, runs CheckDatabase on a worker, and only after
 * it succeeds calls WriteProfile and makes the child frame. A window on the main database borrows
 * the application's object, while a history window holds its own.
 */
#include "morvello/viewer/CMorvelloDoc.h"

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/reports/CriteriaBlock.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloApp.h"
#include "platform/core/IniFile.h"

namespace morvello {

CMorvelloDoc::CMorvelloDoc(CMorvelloApp& app, std::string name, bool mainDatabase, std::string historyPath)
    : m_app(app), m_name(std::move(name)), m_mainDatabase(mainDatabase),
      m_historyPath(std::move(historyPath)) {
    // m_historyDb is set exactly when the window is not on the main database, and Database and
    // CheckDatabase choose by that pointer alone.
    if (!m_mainDatabase) {
        m_historyDb = std::make_unique<CAuditDatabase>(m_historyPath);
        // A missing file becomes a new history database; an empty one is no history database.
        m_historyDb->RefuseEmptyFile();
    }
}

bool CMorvelloDoc::CheckDatabase(QString& reason, const CAuditDatabase::LockWait& wait) {
    if (!m_historyDb) {
        return true;
    }
    // Creates a missing file, and reads the table: a file of another kind says so here. On a
    // connection of its own, so that it may run on a worker.
    CAuditDatabase check(m_historyPath);
    check.SetLockWait(wait);
    // The refusal set on m_historyDb does not reach this separate object, and it has to be set
    // before the count first reads the file. A count of 0 passes, since only a negative one means
    // failure.
    check.RefuseEmptyFile();
    if (check.GetRowCount() < 0) {
        reason = DatabaseErrorText(check.GetLastError(), m_app.TextLookup());
        return false;
    }
    return true;
}

CMorvelloDoc::~CMorvelloDoc() = default;

std::string CMorvelloDoc::ProfilePath() const {
    return WindowProfilePath(m_app.BaseFolder(), m_name);
}

// The profile is loaded first and two keys are changed in it, so what the panes stored there is
// kept.
void CMorvelloDoc::WriteProfile() const {
    // Written behind the window, as the panes write theirs.
    platform::IniFile profile = LoadWindowProfile(ProfilePath());
    profile.Set("DB", "Default", m_mainDatabase ? "1" : "0");
    profile.Set("DB", "HistDbName", m_historyPath);
    SaveWindowProfile(ProfilePath(), profile);
}

// The main database's reference holds only until the application's ExitInstance releases that
// object.
CAuditDatabase& CMorvelloDoc::Database() {
    return m_historyDb ? *m_historyDb : m_app.MainDatabase();
}

std::string CMorvelloDoc::BaseFolder() const {
    return m_app.BaseFolder();
}

platform::ui::TextLookup CMorvelloDoc::Texts() const {
    return m_app.TextLookup();
}

platform::ui::MessageBoxes& CMorvelloDoc::Boxes() {
    return m_app.Boxes();
}

platform::ui::PrintService& CMorvelloDoc::Printer() {
    return m_app.Printer();
}

bool CMorvelloDoc::ToolTips() const {
    return m_app.Config().database.toolTips != 0;
}

int CMorvelloDoc::Decimals() const {
    return m_app.Config().dpp;
}

QFont CMorvelloDoc::TitleFont() const {
    return m_app.TitleFont();
}

bool CMorvelloDoc::EditProductLife(QWidget* parent) {
    return m_app.EditProductLife(parent);
}

// A product outside the table, such as -1 or the table's size, gets 1.0, the same life Load gives
// a missing key.
double CMorvelloDoc::ExpectedLife(int product) const {
    const auto& lives = m_app.Config().expectedLife;
    return product >= 0 && product < static_cast<int>(lives.size()) ? lives[product] : 1.0;
}

// Text is dropped while there is no main frame, and an empty text brings back the idle message.
void CMorvelloDoc::SetStatusText(const QString& text) {
    if (CMainFrame* frame = m_app.MainFrame()) {
        if (text.isEmpty()) {
            frame->SetIdleMessage(163);
        } else {
            frame->SetStatusText(text);
        }
    }
}

void CMorvelloDoc::ShowReport(int button, bool force) {
    if (m_frame) {
        m_frame->ShowReport(button, force);
    }
}

void CMorvelloDoc::NoteFileWrite(const std::string& path, int error) {
    m_app.NoteFileWrite(path, error);
}

bool CMorvelloDoc::FileUnwritten(const std::string& path) const {
    return m_app.FileUnwritten(path);
}

} // namespace morvello
