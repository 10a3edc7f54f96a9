#pragma once
// Shared pieces of the editor tests: the program's English texts from the repository's data
// folder, scripted message boxes and file dialogs, and an editor context over them.
#include "kestrix/editors/EditorContext.h"
#include "kestrix/model/MessageTable.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace editorstest {

constexpr int English = 1;
const std::string DataBase = std::string(SUITE_DATA_DIR) + "/kestrix";
const std::string IdPath = DataBase + "/KeyDesc/IdKey.txt";

// The installation values shipped with the demo data.
kestrix::InstallationValues DemoInstallation();

class EditorsTest : public ::testing::Test {
protected:
    EditorsTest();

    kestrix::MessageTable m_messages;
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
    kestrix::editors::EditorContext m_context;
};

} // namespace editorstest
