#pragma once
// The open and save dialogs that configuration file operations ask for when no path is given.
// The window layer provides them; tests script them. Filters use "|" between entries.
#include <optional>
#include <string>

namespace kestrix {

class ConfigFileDialogs {
public:
    virtual ~ConfigFileDialogs() = default;
    // The chosen existing file, or nullopt on Cancel. filterIndex (1-based) is preselected
    // and receives the index the user left selected.
    virtual std::optional<std::string> AskOpenPath(const std::string& filter,
                                                   const std::string& defaultExtension, int& filterIndex) = 0;
    // The chosen file to write, or nullopt on Cancel; the dialog starts in initialFolder when
    // that is not empty.
    virtual std::optional<std::string> AskSavePath(const std::string& filter,
                                                   const std::string& defaultExtension,
                                                   const std::string& initialName,
                                                   const std::string& initialFolder) = 0;
};

} // namespace kestrix
