// A programming run from the main window in a process of its own, for the tests that kill one:
// the program started on the working folder given (its settings name the template, the count and
// the unit's port), Format pressed and the template editor accepted. With --kill-at-next-key the
// process kills itself (SIGKILL, as kill -9 does) when the program asks for the next key; else the
// test kills it. It ends with 0 when the run ends by itself, 2 on a wrong command line, 3 when the
// program does not start.
#include <QApplication>
#include <csignal>
#include <string>

#include "MainWindowSupport.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "platform/core/CheckedFormat.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--kill-at-next-key"))
        return 2;
    const std::string folder = argv[1];
    const bool killAtNextKey = argc == 3;
    QApplication app(argc, argv);
    platform::UseCNumericLocale();
    mainwintest::Program program(folder);
    program.boxes().onShown = [killAtNextKey](const QString&, unsigned type) {
        if (killAtNextKey && (type & 0x0F) == platform::ui::MB_OKCANCEL)
            ::raise(SIGKILL);
    };
    if (!program.Start())
        return 3;
    mainwintest::Answerer answerer;
    answerer.Then<kestrix::editors::CVarPageDlg>(
        [](kestrix::editors::CVarPageDlg& editor) { editor.RunCommand(platform::ui::IDOK); });
    program.app().MainPage()->RunCommand(kestrix::shell::CFirstPage::IDC_FORMAT);
    return 0;
}
