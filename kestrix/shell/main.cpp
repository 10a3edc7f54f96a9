// Kestrix, the programming tool for keys and cards.
#include <QApplication>
#include <cstdio>

#include "kestrix/shell/CKestrixApp.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/FileSizeSignal.h"
#include "platform/core/Paths.h"
#include "platform/core/ProgramHelp.h"
#include "platform/ui/InstalledWorkFolder.h"
#include "platform/ui/QtFileDialogs.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/QtPrintService.h"
#include "platform/ui/ScriptedMessageBoxes.h"

int main(int argc, char** argv) {
    // Asked for its usage, the program answers without a display and does nothing else.
    if (platform::HelpAsked(argc, argv)) {
        platform::PrintProgramHelp(
            "kestrix",
            "Kestrix programs credit keys and Mifare cards through a programmer unit on a serial\n"
            "port, manages their credit and collects the vending machines' audits from audit keys.");
        return 0;
    }
    platform::IgnoreFileSizeSignal();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Kestrix");
    platform::UseCNumericLocale();
#ifdef KESTRIX_ANSWERS_BOXES
    // The build the tests start as a program: a message box is not shown but written to standard
    // error as one line "message box: TEXT" (its line breaks as "\n") and answered with its
    // default button.
    platform::ui::ScriptedMessageBoxes boxes;
    boxes.WhileShown([](const QString& text) {
        std::fprintf(stderr, "message box: %s\n",
                     QString(text).replace('\n', "\\n").toLocal8Bit().constData());
        std::fflush(stderr);
    });
#else
    platform::ui::QtMessageBoxes boxes;
#endif
    // Installed and started outside a working folder (from the menu): the user's folder for it.
    if (!platform::ui::EnterInstalledWorkFolder(QCoreApplication::applicationDirPath(), "kestrix",
                                                "Data/Kestr.lng", boxes))
        return 1;
    platform::ui::QtFileDialogs files;
    platform::ui::QtPrintService printer;
    kestrix::shell::CKestrixApp app(platform::CurrentFolder(), {&boxes, &files, &printer});
    if (!app.InitInstance())
        return 1;
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
