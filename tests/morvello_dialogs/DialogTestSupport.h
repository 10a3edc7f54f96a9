#pragma once
// Helpers of the dialog tests: the application object, the program's message texts in either
// language, a scratch folder, and checks of a dialog's layout.
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/dialogs/DatabaseDialogSettings.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "platform/ui/UiText.h"

class MessageTable;
class QWidget;

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace dialogtest {

constexpr int kItalian = 0;
constexpr int kEnglish = 1;

// Checks that the QApplication of the test environment is there.
void EnsureApplication();

// The program's message texts of a language, loaded from the repository's data folder.
class Texts {
public:
    explicit Texts(int language);
    ~Texts();
    platform::ui::TextLookup Lookup() const;
    QString operator()(int n) const;

private:
    QTemporaryDir m_base;
    std::unique_ptr<MessageTable> m_table;
};

class Scratch {
public:
    Scratch();
    std::string File(const std::string& name) const;

private:
    QTemporaryDir m_dir;
};

// A database dialog over a fresh database in a scratch folder, with the English texts and
// scripted message boxes and file dialogs.
class DatabaseDialogTest : public ::testing::Test {
protected:
    DatabaseDialogTest() : m_db(m_scratch.File("AuditEstesa.mdb")), m_texts(kEnglish) { EnsureApplication(); }

    template <class Dlg> std::unique_ptr<Dlg> Open() {
        auto dlg = std::make_unique<Dlg>(m_db, m_settings, m_texts.Lookup(), m_boxes, m_files);
        dlg->Create();
        return dlg;
    }

    Scratch m_scratch;
    CAuditDatabase m_db;
    Texts m_texts;
    morvello::DatabaseDialogSettings m_settings;
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
};

std::string Fixture(const std::string& name);
std::string ReadFile(const std::string& path);

// Texts that do not fit their control and pairs of controls that overlap (group boxes frame
// others and are left out of the overlap check), as readable descriptions.
std::vector<std::string> LayoutProblems(QWidget* dialog);

// Saves <build>/screenshots/<name>.png.
void Screenshot(QWidget* dialog, const QString& name);

} // namespace dialogtest
