#pragma once
// The main programming window: the template commands (browse, new, open), reading a key or card
// into the editor of its type, the credit command, the programming run that writes a template to
// a batch of keys or cards, and the master-key commands. Its state lives in the settings
// (TmplName, TmplType, NumOfKey, UseTmpl, UserCode): copied into the controls when the window
// opens and back when it closes. Every device operation runs in the transfer dialog.
#include "kestrix/model/CVarList.h"
#include "kestrix/operations/TransferData.h"
#include "platform/ui/FormView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrix {
class CKvConfFile;
class ConfigFileDialogs;
} // namespace kestrix

namespace kestrix::shell {

class CKestrixApp;

class CFirstPage : public platform::ui::FormView {
    Q_OBJECT
public:
    enum : int {
        IDD = 130,
        IDC_TITLE = 1233,
        IDC_HEADER = 1209,
        IDC_MASTER_LABEL = 1208,
        IDC_TEMPLATE_GROUP = 1234,
        IDC_NEW = 1006,
        IDC_OPEN = 1007,
        IDC_UTILITIES_GROUP = 1235,
        IDC_READ = 1003,
        IDC_CREDIT = 1004,
        IDC_CHANGE_MASTER_PIN = 1005,
        IDC_UPDATE_PIN = 1008,
        IDC_FORMAT_GROUP = 1236,
        IDC_USE_TEMPLATE = 1000,
        IDC_TYPE = 1015,
        IDC_BROWSE = 1014,
        IDC_TEMPLATE_PATH = 1013,
        IDC_OPTIONS_GROUP = 1314,
        IDC_COUNT_LABEL = 1237,
        IDC_COUNT = 1009,
        IDC_INCREMENT = 1179,
        IDC_LOAD_MASTER = 1207,
        IDC_FORMAT = 1002,
        // Commands without a control on the form.
        ID_FORMAT_CARDS = 1010,
    };
    // Which editor table EditKeyTemplate looks in.
    enum EditorTable : int { ContentsEditors = 0, TemplateEditors = 1 };

    CFirstPage(CKestrixApp& app, QWidget* parent);

    static platform::ui::DialogTemplate Template();

    // Every text again from the message table (also after a language change).
    void SetTexts();
    void ApplyPreferences() {}
    void ApplyLiteConfig() {}
    void UpdateControls();
    void UpdateMasterControls();
    // The controls into the settings; done when the window closes and before the program's
    // settings are written at exit.
    void SaveControls();

    // Opens the editor of the type from the table on the configuration and returns its result
    // (IDOK, IDCANCEL; IDCANCEL at once when the table has no editor for the type). The
    // user-key template editors hand back the file they were opened on or last saved under.
    int EditKeyTemplate(int type, int deviceType, CMemVarList& list, std::string& fileName, int table,
                        int newTemplate);

    // Commands.
    void OnBrowseTemplate();
    void OnNewTemplate();
    void OnOpenTemplate();
    void OnReadKey();
    void OnCreditManagement();
    void OnUseTemplate() { UpdateControls(); }
    void OnIncrementUserCode();
    // The programming run: operation 0 writes keys, 13 adds the application to cards.
    void FormatKeys(int operation);
    void OnLoadMaster();
    void OnUpdatePin();
    void OnChangeMasterPin();

    // Copies the master key's PINs and access data into a configuration of the type.
    static void ApplyMaster(int type, CMemVarList& configuration, const CVarList& master);

    // The credit management dialog on the key or card whose credit was just read (its list, key
    // type and device type).
    void RunCreditDialog(CMemVarList& list, int keyType, int deviceType,
                         std::vector<operations::AskedChange> askedChanges,
                         operations::MediumShown mediumShown);
    // The audit key dialog on an audit key just read (its audit text is in the file); the user
    // picks where the audit goes.
    void RunAuditKeyDialog(CMemVarList& list, const std::string& auditFile);

protected:
    void OnInitialUpdate() override;

private:
    // A configuration-file object of the installation, asking for files through the dialogs.
    CKvConfFile MakeConfFile(ConfigFileDialogs* dialogs) const;
    // The number of keys or cards of a run; none, after the range message with the edit
    // selected, when the count edit holds no number that fits.
    std::optional<int32_t> ReadCount();
    // The codes a reading presents: three password bytes and two PINs.
    struct KeyData {
        uint8_t password[3] = {};
        uint16_t pin1 = 0, pin2 = 0;
        bool userKeyOnly = false; // the reading refuses a medium that is not a user key
        bool fromMaster = false;  // the PINs are the loaded master key's, not typed
    };
    // What a transfer dialog left when its operation ended.
    struct TransferResult {
        bool success = false;
        // The medium's change was told not known: partly on it, or it could not be read.
        bool outcomeUnknown = false;
        int keyType = 0;
        int deviceType = 0;
        bool card = false;
        int32_t count = 0;
        std::string auditFile;
        // The changes in doubt the operator was asked about (not asked again in the window that
        // follows on the same medium).
        std::vector<operations::AskedChange> askedChanges;
        // The medium a credit reading read (a card's serial number, a key's bytes): the credits
        // of the window that follows write only that medium.
        operations::MediumShown mediumShown;
    };
    // Runs the operation in the transfer dialog on the port (the codes given only to readings; a
    // write that moves a key or the master key to new PINs marked as such; a run from a template
    // file with the saving of the template's user code before each medium is written; the changes
    // in doubt an earlier transfer of the same command asked about, not asked again on its medium).
    TransferResult RunTransfer(int operation, CMemVarList* list, int32_t count, const std::string& port,
                               const KeyData* keys,
                               operations::PinChange pinChange = operations::PinChange::None,
                               std::function<std::string(int32_t taken, int32_t next)> saveUserCode = {},
                               std::vector<operations::AskedChange> askedChanges = {});
    // The template file with the user code, read again so that nothing else of it changes.
    struct TemplateCodeSave {
        bool read = false;           // the file still reads as a configuration
        std::optional<int32_t> held; // its user code before (none: it has no user code)
        bool saved = false;          // it holds the code now
    };
    TemplateCodeSave SaveTemplateUserCode(CKvConfFile& conf, const std::string& fileName, int32_t code);
    // Before a key or card taking user code `taken` from the template file is first written: the
    // file goes on to `next` (the settings file noting `taken` first, for a start after a run cut
    // short). Empty when the file holds `next`; else why it does not, for the worker to tell.
    std::string SaveNextUserCode(const std::string& fileName, int32_t taken, int32_t next);
    // The application's PINs, access keys and operator code into a new configuration.
    void ApplySecurityValues(CMemVarList& configuration) const;
    void ShowMessage(int number);
    void UnloadMaster();
    // The type of the template shown: the one whose name the settings keep in the language of
    // the texts, else the type of the template file; 0 when neither tells it.
    int TemplateTypeOf(const std::string& typeName, const std::string& path) const;
    // The name of the template's type in the language of the texts (nothing when it is unknown).
    void ShowTemplateType();

    CKestrixApp& m_app;
    std::unique_ptr<CVarList> m_idList;
    int m_templateType = 0;
};

} // namespace kestrix::shell
