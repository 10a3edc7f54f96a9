#include "platform/ui/QtFileDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace platform::ui {

namespace {
void Prepare(QFileDialog& dialog, const FileDialogOptions& options) {
    if (!options.title.isEmpty())
        dialog.setWindowTitle(options.title);
    const QStringList filters = ParseFilterString(options.filter);
    dialog.setNameFilters(filters);
    const int index = options.filterIndex - 1;
    if (index >= 0 && index < filters.size())
        dialog.selectNameFilter(filters[index]);
    dialog.setDirectory(options.initialFolder.isEmpty() ? QDir::currentPath() : options.initialFolder);
    // A pattern as the initial name only filters; a real name is proposed.
    if (!options.initialName.isEmpty() && !options.initialName.contains(QLatin1Char('*')))
        dialog.selectFile(options.initialName);
    if (!options.defaultExt.isEmpty())
        dialog.setDefaultSuffix(options.defaultExt.startsWith(QLatin1Char('.')) ? options.defaultExt.mid(1)
                                                                                : options.defaultExt);
}
} // namespace

std::optional<QString> QtFileDialogs::GetOpenFileName(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

std::vector<QString> QtFileDialogs::GetOpenFileNames(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return std::vector<QString>(files.begin(), files.end());
}

std::optional<QString> QtFileDialogs::GetSaveFileName(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ApplyDefaultExtension(dialog.selectedFiles().front(), options.defaultExt);
}

std::optional<QString> QtFileDialogs::BrowseForFolder(QWidget* parent, const QString& title,
                                                      const QString& initialFolder) {
    const QString folder = QFileDialog::getExistingDirectory(
        parent, title, initialFolder.isEmpty() ? QDir::currentPath() : initialFolder,
        QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(folder);
}

} // namespace platform::ui
