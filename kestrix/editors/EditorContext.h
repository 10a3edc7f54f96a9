#pragma once
// What the key and card editors take from the program: the message table, the message boxes and
// file dialogs to show, the settings they read and the installation values their configuration
// files need. The program fills one when it opens an editor; tests fill it with scripted boxes
// and dialogs.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/model/MessageTable.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiText.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace platform::ui {
class Dialog;
}

namespace kestrix::editors {

struct EditorContext {
    const MessageTable& messages;
    platform::ui::MessageBoxes& boxes;
    platform::ui::FileDialogs& files;
    // The program's working folder: descriptions, templates ("Template") and data lie under it.
    std::string baseFolder;
    // The operator's permission word, handed to every configuration-file object.
    uint32_t permissions = 0;
    // Cipher key and maker-key code, needed to recognise and checksum configurations.
    std::optional<InstallationValues> installation;
    // Settings: decimals of amounts ([Config] DPP), tool tips on or off, the identifier file.
    int dpp = 0;
    bool toolTips = true;
    std::string idFile;
    // True while the main window keeps a master key loaded; empty: none is loaded.
    std::function<bool()> masterKeyLoaded;
    // Runs one device operation in the transfer dialog (operation code, configuration or none,
    // count, parent); returns the dialog's result. Empty where no device is reachable.
    std::function<int(int operation, CMemVarList* configuration, int32_t count, QWidget* parent)> runTransfer;
    // Runs an editor modally; empty: the dialog's own DoModal. Tests answer here instead.
    std::function<int(platform::ui::Dialog&)> runModal;

    bool MasterKeyLoaded() const { return masterKeyLoaded && masterKeyLoaded(); }
    QString Text(int n) const { return platform::ui::FromCp1252(messages.Get(n)); }
    platform::ui::TextLookup Lookup() const {
        const MessageTable* table = &messages;
        return [table](int n) { return platform::ui::FromCp1252(table->Get(n)); };
    }
    // Message n used as a printf format; a text whose conversions do not fit stays as it is.
    template <class... Args> QString Format(int n, const Args&... args) const {
        return platform::ui::FromCp1252(messages.Format(n, args...));
    }
};

} // namespace kestrix::editors
