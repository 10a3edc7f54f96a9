#pragma once
// Open and save file dialogs taking Windows filter strings, and the folder chooser. Windows
// receive a FileDialogs object (the real one, or a scripted one in tests).
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace platform::ui {

struct FileDialogOptions {
    QString title;                // empty: the platform's default
    QString filter;               // "Audit files (*.txt)|*.txt|All files (*.*)|*.*||"
    int filterIndex = 1;          // 1-based, as on Windows
    QString defaultExt;           // "txt": added to a chosen name without an extension
    QString initialName;          // file name, or a pattern such as "*.cfg"
    QString initialFolder;        // empty: the current folder
    bool overwritePrompt = false; // save: ask before replacing a file
    bool fileMustExist = true;    // open: only existing files
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<QString> GetOpenFileName(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::vector<QString> GetOpenFileNames(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<QString> GetSaveFileName(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<QString> BrowseForFolder(QWidget* parent, const QString& title,
                                                   const QString& initialFolder) = 0;
};

// "Desc|patterns|Desc|patterns||" to Qt name filters ("Desc (patterns)"). Patterns shown in
// the description's own parentheses give way to the real ones; patterns separated by ';' become
// space-separated; "*.*" becomes "*" (every file, as on Windows).
QStringList ParseFilterString(const QString& filter);
// The patterns of one Windows filter pair, e.g. "*.txt;*.log" -> {"*.txt", "*.log"}.
QStringList FilterPatterns(const QString& filter, int filterIndex);
// Adds ".ext" to a chosen name that has no extension (an empty ext adds nothing).
QString ApplyDefaultExtension(const QString& path, const QString& defaultExt);

} // namespace platform::ui
