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
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace platform::ui {
class Dialog;
}

namespace kestrix::editors {

// The program's settings that the card and audit-key dialogs read when they open; the card dialog
// hands its changes back through EditorContext::storeSettings when it closes.
struct EditorSettings {
    // [Mifare] TmplTolvAid1..3: template files of the maker's three card applications.
    std::array<std::string, 3> tmplTolvAid;
    // [Mifare] AccessMode: the "ASCII Access Key" choice, 0 or 1.
    int32_t accessMode = 0;
    // [Config] NumOfMifareKey: the number of cards to program.
    int32_t numOfMifareKey = 1;
    // [Config] UserCode: 1 when the user code goes up from card to card.
    int32_t userCode = 1;
    // [Config] AutoAuditDir, AutoAuditExt: folder and extension of automatic audit files.
    std::string autoAuditDir;
    std::string autoAuditExt = "TXT";
    // [Config] AskUserCode: ask for the user code when an audit key holds 0.
    int32_t askUserCode = 0;
    // The serial port the transfer dialog opens (at most 127 characters).
    std::string portName;
};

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
    // Shows the credit data of a key in the invalid-key information dialog (amount decimals, the
    // key's variable list), modally and without a parent. Empty: the editors offer no credit data.
    std::function<void(int amountDecimals, const CMemVarList& list)> showCreditInfo;
    // The program's settings as it held them when it built the context, and where changed
    // ones go back to (empty: nowhere).
    EditorSettings settings;
    std::function<void(const EditorSettings&)> storeSettings;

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
