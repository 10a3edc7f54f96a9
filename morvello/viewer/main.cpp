// Morvello, the audit database viewer.
#include <QApplication>

#include "morvello/viewer/CMorvelloApp.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/FileSizeSignal.h"
#include "platform/core/Paths.h"
#include "platform/core/ProgramHelp.h"
#include "platform/ui/InstalledWorkFolder.h"
#include "platform/ui/QtFileDialogs.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/QtPrintService.h"

int main(int argc, char** argv) {
    // Asked for its usage, the program answers without a display and does nothing else.
    if (platform::HelpAsked(argc, argv)) {
        platform::PrintProgramHelp(
            "morvello",
            "Morvello imports the extended-audit events of audit files into a database and reports\n"
            "on them; it archives them into history databases and reports on those too.");
        return 0;
    }
    platform::IgnoreFileSizeSignal();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Morvello");
    platform::UseCNumericLocale();
    platform::ui::QtMessageBoxes boxes;
    // Installed and started outside a working folder (from the menu): the user's folder for it.
    if (!platform::ui::EnterInstalledWorkFolder(QCoreApplication::applicationDirPath(), "morvello",
                                                "data/Morvello.lng", boxes))
        return 1;
    platform::ui::QtFileDialogs files;
    platform::ui::QtPrintService printer;
    morvello::CMorvelloApp app(platform::CurrentFolder(), {&boxes, &files, &printer});
    if (!app.InitInstance()) {
        return 1;
    }
    app.ProcessCommandLine();
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
