// Tarsino, the audit inspection program.
#include <QApplication>

#include "platform/core/CheckedFormat.h"
#include "platform/core/FileSizeSignal.h"
#include "platform/core/Paths.h"
#include "platform/ui/InstalledWorkFolder.h"
#include "platform/ui/QtFileDialogs.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/QtPrintService.h"
#include "tarsino/CTarsinoApp.h"

int main(int argc, char** argv) {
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
