/*
 * Plays the user's part in file dialogs: each entry point goes through Next, which records the
 * options and takes an answer from one queue shared by all kinds of dialog, so answers must be
 * queued in the order the dialogs open.
 */
#include "platform/ui/ScriptedFileDialogs.h"

namespace platform::ui {

std::optional<QString> ScriptedFileDialogs::Next(const FileDialogOptions& options) {
    m_opened.push_back(options);
    // A queued nullopt is removed like any answer, while an empty queue cancels without changing
    // anything.
    if (m_answers.empty() || !m_answers.front().has_value()) {
        if (!m_answers.empty())
            m_answers.pop_front();
        return std::nullopt;
    }
    const QString answer = *m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedFileDialogs::GetOpenFileName(QWidget*, const FileDialogOptions& options) {
    return Next(options);
}

std::vector<QString> ScriptedFileDialogs::GetOpenFileNames(QWidget*, const FileDialogOptions& options) {
    std::optional<QString> answer = Next(options);
    if (!answer)
        return {};
    return {*answer};
}

std::optional<QString> ScriptedFileDialogs::GetSaveFileName(QWidget*, const FileDialogOptions& options) {
    std::optional<QString> answer = Next(options);
    // A cancel passes through without an extension.
    if (answer)
        return ApplyDefaultExtension(*answer, options.defaultExt);
    return answer;
}

std::optional<QString> ScriptedFileDialogs::BrowseForFolder(QWidget*, const QString& title,
                                                            const QString& initialFolder) {
    FileDialogOptions options;
    options.title = title;
    options.initialFolder = initialFolder;
    return Next(options);
}

} // namespace platform::ui
