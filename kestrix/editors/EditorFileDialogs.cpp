/*
 * Translates between the model's strings and the Qt strings of the program's file dialogs. Both
 * methods fill an options record, show the dialog over the parent window and turn the chosen path
 * back; a dialog closed without a choice becomes an empty optional. Filters and extensions are
 * converted as code page 1252 text, whereas paths go through FromPath and ToPath, so the two kinds
 * of conversion must not be mixed.
 */
#include "kestrix/editors/EditorFileDialogs.h"

#include "platform/ui/UiText.h"

namespace kestrix::editors {

using namespace platform::ui;

std::optional<std::string> EditorFileDialogs::AskOpenPath(const std::string& filter,
                                                          const std::string& defaultExtension,
                                                          int& filterIndex) {
    FileDialogOptions options;
    options.filter = FromCp1252(filter);
    options.filterIndex = filterIndex;
    options.defaultExt = FromCp1252(defaultExtension);
    options.fileMustExist = true;
    const std::optional<QString> chosen = m_files.GetOpenFileName(m_parent, options);
    if (!chosen)
        return std::nullopt;
    return ToPath(*chosen);
}

std::optional<std::string> EditorFileDialogs::AskSavePath(const std::string& filter,
                                                          const std::string& defaultExtension,
                                                          const std::string& initialName,
                                                          const std::string& initialFolder) {
    FileDialogOptions options;
    options.filter = FromCp1252(filter);
    options.defaultExt = FromCp1252(defaultExtension);
    options.initialName = FromPath(initialName);
    options.initialFolder = FromPath(initialFolder);
    options.overwritePrompt = true;
    // The dialog is modal to m_parent, which is held as a plain pointer and must outlive this
    // adapter's use.
    const std::optional<QString> chosen = m_files.GetSaveFileName(m_parent, options);
    if (!chosen)
        return std::nullopt;
    // The extension applied here is the converted one the dialog was given, so both work from the
    // same text.
    return ToPath(ApplyDefaultExtension(*chosen, options.defaultExt));
}

} // namespace kestrix::editors
