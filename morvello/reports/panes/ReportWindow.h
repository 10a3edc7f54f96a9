#pragma once
// What the criteria and data panes need of their report window and of the application: the
// window's database and name, the texts and settings, message boxes and printing.
#include <QFont>
#include <string>

#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ReportProfiles.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiText.h"

class CAuditDatabase;
class QWidget;

namespace platform::ui {
class MessageBoxes;
class PrintService;
} // namespace platform::ui

namespace morvello {

class ReportWindow {
public:
    // The profiles the panes wrote behind the window are on the disk before the window (and
    // with it, what holds its folder) goes.
    virtual ~ReportWindow() { FlushWindowProfiles(); }

    // The main database, or the window's history database.
    virtual CAuditDatabase& Database() = 0;
    virtual bool IsMainDatabase() const = 0;
    virtual std::string BaseFolder() const = 0;
    virtual std::string WindowName() const = 0;

    virtual platform::ui::TextLookup Texts() const = 0;
    virtual platform::ui::MessageBoxes& Boxes() = 0;
    virtual platform::ui::PrintService& Printer() = 0;
    virtual bool ToolTips() const = 0;
    // Decimals of amounts (0 to 4).
    virtual int Decimals() const = 0;
    virtual QFont TitleFont() const = 0;
    // Runs the expected product life dialog; true when it ended with OK.
    virtual bool EditProductLife(QWidget* parent) = 0;
    // The expected life of product 0 to 99 (products per day, two decimals).
    virtual double ExpectedLife(int /*product*/) const { return 1.0; }
    // The status bar's text while a report runs; empty: the idle prompt again.
    virtual void SetStatusText(const QString& /*text*/) {}
    // Shows report button 1000 + n - 1 in this window (force: run it at once).
    virtual void ShowReport(int /*button*/, bool /*force*/) {}
    // A file of the window (a report's result) was written (error 0), or could not be (error: the
    // system's reason, errno): the failure is told, naming the file and why. The program tells a
    // file's failure once until it is written again.
    virtual void NoteFileWrite(const std::string& path, int error) {
        if (error != 0) {
            Boxes().MessageBox(nullptr, FileWriteFailureText(path, error, Texts()),
                               platform::ui::MB_ICONEXCLAMATION);
        }
    }
    // True while the last write of the file failed (told by NoteFileWrite): what the file holds is
    // not what the window computed last.
    virtual bool FileUnwritten(const std::string& /*path*/) const { return false; }
};

} // namespace morvello
