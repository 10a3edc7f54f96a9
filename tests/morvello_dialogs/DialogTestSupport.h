#pragma once
// Helpers of the dialog tests: the program's message texts in either language, a scratch folder,
// and checks of a dialog's layout. The application object is set up once for the program.
#include <QString>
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
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowTestSupport.h"

class MessageTable;
class QWidget;

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace dialogtest {

constexpr int kItalian = 0;
constexpr int kEnglish = 1;

// The program's message texts of a language, loaded from the repository's data folder.
class Texts {
public:
    explicit Texts(int language);
    ~Texts();
    platform::ui::TextLookup Lookup() const;
    QString operator()(int n) const;

private:
    testsupport::ScratchFolder m_base{"test_morvello_texts"};
    std::unique_ptr<MessageTable> m_table;
};

// A scratch folder named after the test program.
class Scratch : public testsupport::ScratchFolder {
public:
    Scratch();
};

// A database dialog over a fresh database in a scratch folder, with the English texts and
// scripted message boxes and file dialogs.
class DatabaseDialogTest : public ::testing::Test {
protected:
    DatabaseDialogTest() : m_db(m_scratch.File("AuditEstesa.mdb")), m_texts(kEnglish) {}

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

using testsupport::LayoutProblems;

// Saves <build>/screenshots/<name>.png.
void Screenshot(QWidget* dialog, const QString& name);

} // namespace dialogtest
