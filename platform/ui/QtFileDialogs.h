#pragma once
// The file and folder dialogs shown on screen.
#include "platform/ui/FileDialogs.h"

namespace platform::ui {

class QtFileDialogs : public FileDialogs {
public:
    std::optional<QString> GetOpenFileName(QWidget* parent, const FileDialogOptions& options) override;
    std::vector<QString> GetOpenFileNames(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> GetSaveFileName(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> BrowseForFolder(QWidget* parent, const QString& title,
                                           const QString& initialFolder) override;
};

} // namespace platform::ui
