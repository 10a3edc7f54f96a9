// Tarsino, the audit inspection program.
#include <QApplication>

#include "platform/core/CheckedFormat.h"
#include "platform/core/FileSizeSignal.h"
#include "platform/core/Paths.h"
#include "platform/core/ProgramHelp.h"
#include "platform/ui/InstalledWorkFolder.h"
#include "platform/ui/QtFileDialogs.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/QtPrintService.h"
#include "tarsino/CTarsinoApp.h"

int main(int argc, char** argv) {
    // Asked for its usage, the program answers without a display and does nothing else.
    if (platform::HelpAsked(argc, argv)) {
        platform::PrintProgramHelp(
            "tarsino",
            "Tarsino shows the audit files of vending machines (EVA-DTS text): each file's reads, their\n"
            "totals and balance, and each read's products, vends, cash, events and extended audit;\n"
            "it prints and exports them.");
        return 0;
    }
    platform::IgnoreFileSizeSignal();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Tarsino");
    platform::UseCNumericLocale();
    platform::ui::QtMessageBoxes boxes;
    // Installed and started outside a working folder (from the menu): the user's folder for it.
    if (!platform::ui::EnterInstalledWorkFolder(QCoreApplication::applicationDirPath(), "tarsino",
                                                "data/Tarsino.lng", boxes))
        return 1;
    platform::ui::QtFileDialogs files;
    platform::ui::QtPrintService printer;
    tarsino::CTarsinoApp app(platform::CurrentFolder(), {&boxes, &files, &printer});
    if (!app.InitInstance())
        return 1;
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
