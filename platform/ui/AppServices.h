#pragma once
// The services a program's windows use for message boxes, file dialogs and printing. The
// program passes its Qt implementations; tests pass scripted ones.
namespace platform::ui {

class MessageBoxes;
class FileDialogs;
class PrintService;

struct AppServices {
    MessageBoxes* boxes = nullptr;
    FileDialogs* files = nullptr;
    PrintService* printer = nullptr;
};

} // namespace platform::ui
