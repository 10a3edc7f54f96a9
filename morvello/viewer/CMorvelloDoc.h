#pragma once
// A report window's document: the window name, its profile, its database (the main one or a
// history database it owns) and the panes it shows now.
#include <memory>
#include <string>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/reports/panes/ReportWindow.h"

namespace morvello {

class CButtonDlg;
class CChildFrame;
class CCriteriaDlg;
class CDataDlg;
class CMorvelloApp;

class CMorvelloDoc : public ReportWindow {
public:
    // historyPath: empty for a window on the main database.
    CMorvelloDoc(CMorvelloApp& app, std::string name, bool mainDatabase, std::string historyPath);
    ~CMorvelloDoc() override;

    const std::string& Title() const { return m_name; }
    std::string ProfilePath() const;
    const std::string& HistoryPath() const { return m_historyPath; }
    // Writes section "DB" of the window profile.
    void WriteProfile() const;

    // ReportWindow.
    CAuditDatabase& Database() override;
    bool IsMainDatabase() const override { return m_mainDatabase; }
    std::string BaseFolder() const override;
    std::string WindowName() const override { return m_name; }
    platform::ui::TextLookup Texts() const override;
    platform::ui::MessageBoxes& Boxes() override;
    platform::ui::PrintService& Printer() override;
    bool ToolTips() const override;
    int Decimals() const override;
    QFont TitleFont() const override;
    bool EditProductLife(QWidget* parent) override;
    double ExpectedLife(int product) const override;
    void ShowReport(int button, bool force) override;
    void SetStatusText(const QString& text) override;
    void NoteFileWrite(const std::string& path, int error) override;
    bool FileUnwritten(const std::string& path) const override;

    // False, with the reason in the program's language, when the window's database cannot be
    // used (a history file that is empty, no database, or not one of these tables, or held
    // locked by another program as long as wait waits). From any thread, on a connection of its
    // own.
    bool CheckDatabase(QString& reason, const CAuditDatabase::LockWait& wait);

    // The current panes (set by the child frame).
    CCriteriaDlg* m_criteriaPane = nullptr;
    CDataDlg* m_dataPane = nullptr;
    CButtonDlg* m_buttonPane = nullptr;
    CChildFrame* m_frame = nullptr;

private:
    CMorvelloApp& m_app;
    std::string m_name;
    bool m_mainDatabase;
    std::string m_historyPath;
    std::unique_ptr<CAuditDatabase> m_historyDb;
};

} // namespace morvello
