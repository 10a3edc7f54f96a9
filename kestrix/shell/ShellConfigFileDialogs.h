#pragma once
// The configuration-file dialogs of the key memory model on the program's file dialogs, and the
// showing of the messages the model leaves.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/ConfigFileDialogs.h"
#include "kestrix/shell/ShellContext.h"

namespace platform::ui {
class FileDialogs;
}

namespace kestrix::shell {

class ShellConfigFileDialogs : public ConfigFileDialogs {
public:
    ShellConfigFileDialogs(platform::ui::FileDialogs& files, QWidget* parent)
        : m_files(files), m_parent(parent) {}
    std::optional<std::string> AskOpenPath(const std::string& filter, const std::string& defaultExtension,
                                           int& filterIndex) override;
    std::optional<std::string> AskSavePath(const std::string& filter, const std::string& defaultExtension,
                                           const std::string& initialName,
                                           const std::string& initialFolder) override;

private:
    platform::ui::FileDialogs& m_files;
    QWidget* m_parent;
};

// Shows every message the model left, one box each, and clears them.
void ShowModelMessages(const ShellContext& context, CKvConfFile& conf, QWidget* parent);

} // namespace kestrix::shell
