#include "platform/ui/QtFileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QMimeDatabase>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <numeric>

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

// The list's columns wide enough for their titles and for the texts written in them in the
// program's language, and the list wide enough to show them side by side: Qt sizes them for short
// English texts of its own, which clipped "Dimensione" and an English date.
void FitColumns(QFileDialog& dialog, const QString& filter) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) {
        return;
    }
    const QLocale locale = QtTranslation::Locale();
    const QFontMetrics cells(view->font());
    // "1023.99 GiB": the widest size of each unit.
    constexpr auto kLargeSize = static_cast<qint64>(1023.99 * 1024 * 1024 * 1024);
    const auto widest = [&cells](std::initializer_list<QString> texts) {
        int width = 0;
        for (const QString& text : texts) {
            width = std::max(width, cells.horizontalAdvance(text));
        }
        return width;
    };
    // The kinds listed: folders, and the files of the filters by the description of their type
    // (Qt's own words for it, in the program's language).
    QStringList kinds{QCoreApplication::translate("QAbstractFileIconProvider", "Folder")};
    const QMimeDatabase types;
    for (int f = 1; !filter.isEmpty() && f <= ParseFilterString(filter).size(); ++f) {
        for (const QString& pattern : FilterPatterns(filter, f)) {
            if (pattern.startsWith(QStringLiteral("*.")) && pattern.size() > 2 &&
                pattern.indexOf(u'*', 1) < 0) {
                const QMimeType type = types.mimeTypeForFile(QStringLiteral("x") + pattern.mid(1),
                                                             QMimeDatabase::MatchExtension);
                kinds << (type.comment().isEmpty() ? type.name() : type.comment());
            }
        }
    }
    const int kindWidth =
        std::accumulate(kinds.begin(), kinds.end(), 0, [&cells](int width, const QString& kind) {
            return std::max(width, cells.horizontalAdvance(kind));
        });
    // Two-digit days, months and hours, morning and afternoon: the widest dates of a format.
    const int contents[] = {
        0,
        widest({locale.formattedDataSize(kLargeSize), QLocale::system().formattedDataSize(kLargeSize)}),
        kindWidth,
        widest({locale.toString(QDateTime(QDate(2000, 12, 28), QTime(10, 58)), QLocale::ShortFormat),
                locale.toString(QDateTime(QDate(2000, 12, 28), QTime(22, 58)), QLocale::ShortFormat)}),
    };
    constexpr int kCellMargins = 16;
    QHeaderView* header = view->header();
    int total = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) {
            continue;
        }
        int width = std::max(header->sectionSize(c), header->sectionSizeHint(c));
        if (c < static_cast<int>(std::size(contents)) && contents[c] > 0) {
            width = std::max(width, contents[c] + kCellMargins);
        }
        header->resizeSection(c, width);
        total += width;
    }
    view->setMinimumWidth(total + 2 * view->frameWidth() +
                          view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The places beside the list keep their names whole too ("Computer").
    if (auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + kCellMargins);
    }
}

} // namespace

void QtFileDialogs::Prepare(QFileDialog& dialog, const FileDialogOptions& options) const {
    dialog.setProxyModel(new ProgramLanguageDates(&dialog));
    FitColumns(dialog, options.filter);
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
    FitColumns(dialog, QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() ||
        dialog.selectedFiles().front().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().front());
}

} // namespace platform::ui
