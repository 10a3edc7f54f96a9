// Kestrix, the programming tool for keys and cards.
#include <QApplication>
#include <cstdio>

#include "kestrix/shell/CKestrixApp.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/FileSizeSignal.h"
#include "platform/core/Paths.h"
#include "platform/ui/QtFileDialogs.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/QtPrintService.h"
#include "platform/ui/ScriptedMessageBoxes.h"

int main(int argc, char** argv) {
    platform::IgnoreFileSizeSignal();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Kestrix");
    platform::UseCNumericLocale();
    platform::ui::QtMessageBoxes shownBoxes;
    // For the tests that start the built program: with SUITE_ANSWER_BOXES set, a message box is
    // not shown but written to standard error as one line "message box: TEXT" (its line breaks
    // as "\n") and answered with its default button.
    platform::ui::ScriptedMessageBoxes answeredBoxes;
    answeredBoxes.WhileShown([](const QString& text) {
        std::fprintf(stderr, "message box: %s\n",
                     QString(text).replace('\n', "\\n").toLocal8Bit().constData());
        std::fflush(stderr);
    });
    platform::ui::MessageBoxes& boxes = qEnvironmentVariableIsEmpty("SUITE_ANSWER_BOXES")
                                            ? static_cast<platform::ui::MessageBoxes&>(shownBoxes)
                                            : answeredBoxes;
    platform::ui::QtFileDialogs files;
    platform::ui::QtPrintService printer;
    kestrix::shell::CKestrixApp app(platform::CurrentFolder(), {&boxes, &files, &printer});
    if (!app.InitInstance())
        return 1;
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
