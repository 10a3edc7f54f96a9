#pragma once
// The file and folder dialogs shown on screen, in the language of the program's Qt translation
// (QtTranslation): Qt's texts, and the dates of the entries listed.
#include "platform/ui/FileDialogs.h"

class QFileDialog;

namespace platform::ui {

class QtFileDialogs : public FileDialogs {
public:
    std::optional<QString> GetOpenFileName(QWidget* parent, const FileDialogOptions& options) override;
    std::vector<QString> GetOpenFileNames(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> GetSaveFileName(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QString> BrowseForFolder(QWidget* parent, const QString& title,
                                           const QString& initialFolder) override;

private:
    // The folder of the last file chosen: a dialog not given a folder starts there.
    QString m_lastFolder;
    void Prepare(QFileDialog& dialog, const FileDialogOptions& options) const;
    std::optional<QString> Chosen(QFileDialog& dialog);
};

} // namespace platform::ui
