#pragma once
// The one adapter of the configuration files' open and save dialogs to the program's file
// dialogs: the save dialog asks before replacing a file.
#include "kestrix/model/ConfigFileDialogs.h"
#include "platform/ui/FileDialogs.h"

class QWidget;

namespace kestrix::editors {

class EditorFileDialogs : public ConfigFileDialogs {
public:
    EditorFileDialogs(platform::ui::FileDialogs& files, QWidget* parent) : m_files(files), m_parent(parent) {}

    std::optional<std::string> AskOpenPath(const std::string& filter, const std::string& defaultExtension,
                                           int& filterIndex) override;
    std::optional<std::string> AskSavePath(const std::string& filter, const std::string& defaultExtension,
                                           const std::string& initialName,
                                           const std::string& initialFolder) override;

private:
    platform::ui::FileDialogs& m_files;
    QWidget* m_parent;
};

} // namespace kestrix::editors
