/*
 * Answers the model's requests for a path by filling in the program's file dialog options and
 * converting texts both ways. The dialogs object is held by reference and must outlive this
 * adapter. Both requests give an empty optional when nothing was chosen, so callers must test the
 * result before using it.
 */
#include "kestrix/shell/ShellConfigFileDialogs.h"

#include "platform/ui/FileDialogs.h"

namespace kestrix::shell {

using namespace platform::ui;

std::optional<std::string> ShellConfigFileDialogs::AskOpenPath(const std::string& filter,
                                                               const std::string& defaultExtension,
                                                               int& filterIndex) {
    FileDialogOptions options;
    options.filter = FromCp1252(filter);
    // The caller's filter index goes in as the dialog's starting selection.
    options.filterIndex = filterIndex;
    options.defaultExt = FromCp1252(defaultExtension);
    const auto chosen = m_files.GetOpenFileName(m_parent, options);
    if (!chosen)
        return std::nullopt;
    return ToPath(*chosen);
}

std::optional<std::string> ShellConfigFileDialogs::AskSavePath(const std::string& filter,
                                                               const std::string& defaultExtension,
                                                               const std::string& initialName,
                                                               const std::string& initialFolder) {
    FileDialogOptions options;
    options.filter = FromCp1252(filter);
    options.defaultExt = FromCp1252(defaultExtension);
    // Name and folder are paths and take the path conversion, the counterpart of ToPath on the
    // result; filter and extension are Windows-1252 texts.
    options.initialName = FromPath(initialName);
    options.initialFolder = FromPath(initialFolder);
    // The question about replacing an existing file belongs to the dialog, so it comes before a
    // path is returned.
    options.overwritePrompt = true;
    const auto chosen = m_files.GetSaveFileName(m_parent, options);
    if (!chosen)
        return std::nullopt;
    return ToPath(*chosen);
}

void ShowModelMessages(const ShellContext& context, CKvConfFile& conf, QWidget* parent) {
    for (const ModelMessage& m : conf.TakeMessages())
        context.Warn(parent, m.number >= 0 ? context.Msg(m.number) : FromCp1252(m.text));
}

} // namespace kestrix::shell
