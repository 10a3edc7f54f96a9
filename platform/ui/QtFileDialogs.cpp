#include "platform/ui/QtFileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

#include "platform/ui/QtTranslation.h"

namespace platform::ui {

namespace {

// The file system's entries as the dialog lists them, their dates written in the program's
// language: Qt writes them in the system's (a program in Italian on a system in English showed
// "17 Dec 2026").
class ProgramLanguageDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == kDateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return QtTranslation::Locale().toString(files->lastModified(mapToSource(index)),
                                                        QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int kDateColumn = 3; // QFileSystemModel's "Date Modified"
};

} // namespace

void QtFileDialogs::Prepare(QFileDialog& dialog, const FileDialogOptions& options) const {
    dialog.setProxyModel(new ProgramLanguageDates(&dialog));
    if (!options.title.isEmpty())
        dialog.setWindowTitle(options.title);
    const QStringList filters = ParseFilterString(options.filter);
    dialog.setNameFilters(filters);
    const int index = options.filterIndex - 1;
    if (index >= 0 && index < filters.size())
        dialog.selectNameFilter(filters[index]);
    if (!options.initialFolder.isEmpty())
        dialog.setDirectory(options.initialFolder);
    else
        dialog.setDirectory(m_lastFolder.isEmpty() ? QDir::currentPath() : m_lastFolder);
    // A pattern as the initial name only filters; a real name is proposed.
    if (!options.initialName.isEmpty() && !options.initialName.contains(QLatin1Char('*')))
        dialog.selectFile(options.initialName);
    if (!options.defaultExt.isEmpty())
        dialog.setDefaultSuffix(options.defaultExt.startsWith(QLatin1Char('.')) ? options.defaultExt.mid(1)
                                                                                : options.defaultExt);
}

std::optional<QString> QtFileDialogs::Chosen(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString file = dialog.selectedFiles().front();
    m_lastFolder = QFileInfo(file).absolutePath();
    return file;
}

std::optional<QString> QtFileDialogs::GetOpenFileName(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    return Chosen(dialog);
}

std::vector<QString> QtFileDialogs::GetOpenFileNames(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        m_lastFolder = QFileInfo(files.front()).absolutePath();
    return std::vector<QString>(files.begin(), files.end());
}

std::optional<QString> QtFileDialogs::GetSaveFileName(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
    const std::optional<QString> file = Chosen(dialog);
    if (!file)
        return std::nullopt;
    return ApplyDefaultExtension(*file, options.defaultExt);
}

std::optional<QString> QtFileDialogs::BrowseForFolder(QWidget* parent, const QString& title,
                                                      const QString& initialFolder) {
    QFileDialog dialog(parent, title, initialFolder.isEmpty() ? QDir::currentPath() : initialFolder);
    dialog.setProxyModel(new ProgramLanguageDates(&dialog));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() ||
        dialog.selectedFiles().front().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().front());
}

} // namespace platform::ui
