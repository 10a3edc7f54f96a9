#pragma once
// The base of every key and card editor: a dialog over one configuration with the editor
// arguments (type, device kind, configuration file, page kind, checksum check). It binds the
// controls of the editor's binding table, validates every bound edit before it stores any,
// compares the configuration with the snapshot taken at opening to decide whether to ask about
// saving, saves (OK, Save As) and shows the file name as caption. It also holds the selection of
// the alternative variable pairs and the checksum helpers several editors share.
#include "kestrix/editors/CVarCtrl.h"
#include "kestrix/editors/CVarDialog.h"
#include "kestrix/editors/EditorFileDialogs.h"
#include "kestrix/editors/VarBinding.h"
#include "kestrix/model/CKvConfFile.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrix::editors {

class CVarPageDlg : public CVarDialog {
    Q_OBJECT
public:
    enum : int { IDC_TITLE = 1019, IDC_SAVEAS = 1136 };
    enum PageKind : int { TemplatePage = 0, ContentsPage = 1 };
    // Messages of the base.
    enum : int {
        MsgTypeNotValid = 104,
        MsgSaveChanges = 144,
        MsgChecksumWrong = 147,
        MsgChecksumRecomputed = 148,
        MsgCaption = 527,
        MsgOk = 452,
        MsgCancel = 453,
        MsgSaveAs = 473,
    };
    static constexpr uint16_t MainChecksumId = 250;

    // tpl.id is the dialog id. cfgFileName: full path of the configuration's file, empty for a
    // new or just-read configuration. checksumFlag false: the checksum checks do nothing.
    CVarPageDlg(const platform::ui::DialogTemplate& tpl, CMemVarList& source, int type, uint8_t deviceKind,
                std::string cfgFileName, int pageKind, bool checksumFlag, const EditorContext& context,
                QWidget* parent = nullptr);
    ~CVarPageDlg() override;

    // The frame every editor starts from: caption, the read-only type title, OK, Cancel and
    // Save As. An editor whose own controls are not laid out yet opens with it.
    static platform::ui::DialogTemplate BaseTemplate(int dialogId);

    int GetDialogId() const { return m_dialogId; }
    int GetKeyType() const { return m_type; }
    // An editor that converts its configuration to another type says so here.
    void SetKeyType(int type) { m_type = type; }
    uint8_t GetDeviceKind() const { return m_deviceKind; }
    int GetPageKind() const { return m_pageKind; }
    bool GetChecksumFlag() const { return m_checksumFlag; }
    int GetAmountDecimals() const { return m_amountDecimals; }
    // Editors whose amounts follow a decimals choice of their own set them here.
    void SetAmountDecimals(int decimals) { m_amountDecimals = static_cast<uint8_t>(decimals); }
    std::string GetCfgFileName() const { return m_cfgFileName; }
    // Whether OK saves the configuration into its file (asking for one when it has none): not
    // for the access and maker types, nor while a master key is loaded.
    static bool SavesOnOk(int type, bool masterKeyLoaded) {
        return type != 25 && type != 26 && type != 27 && !masterKeyLoaded;
    }
    const CMemVarList& GetSnapshot() const { return m_snapshot; }
    CKvConfFile& ConfFile() { return m_conf; }

    // Command 1136: stores the controls and saves under a name asked for; the dialog stays open.
    void OnSaveAs();
    // The caption becomes the file name without its folder (when there is a file name).
    void SetCaptionFromFile();
    // A tool tip joined from two messages, cut to 79 characters.
    QString JoinedTip(int first, int second) const;
    // Shows the upper-cased type title in the title edit; false, after message 104, when the
    // type has none.
    bool ShowTypeTitle();

    // Alternative pairs: the variable of the pair that holds the value; consistent false (after
    // the pair's message, when any of its selectors exists) when the selectors are not set.
    CMemVar* SelectCreditVar(bool& consistent);
    CMemVar* SelectCounterVar(bool& consistent);
    CMemVar* SelectAltVar(bool& consistent);
    // After the user agreed, sets the selectors for the variable shown; 1 when they changed.
    int RepairCreditVar(const CMemVar* var);
    int RepairCounterVar(const CMemVar* var);
    bool CreditSlotError() const { return m_creditSlotError; }
    bool CounterSlotError() const { return m_counterSlotError; }
    bool AltSlotError() const { return m_altSlotError; }

    // Checksums (nothing while the checksum flag is clear): 1 when correct or not checked.
    void CheckMainChecksum();
    int CheckGroupChecksum(uint16_t checksumId, uint16_t firstId);
    void StoreMainChecksum();
    void StoreGroupChecksum(uint16_t checksumId, uint16_t firstId, uint16_t lastId);
    bool ChecksumError() const { return m_checksumError; }

    // Binds the table's controls; amounts get the editor's amount decimals.
    using CVarDialog::BindControls;
    void BindControls(std::span<const VarBinding> bindings);
    // The credit variable as the credit dialogs name it: SelectCreditVar with found = 1 when the
    // selectors are consistent.
    CMemVar* LoadValue(int& found) {
        bool consistent = false;
        CMemVar* var = SelectCreditVar(consistent);
        found = consistent ? 1 : 0;
        return var;
    }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    // The editor's enabling rules.
    virtual void UpdateControls() {}
    // Shows what the configuration-file object left to report.
    void ShowFileMessages();

    CKvConfFile m_conf;

private:
    struct SlotRule;
    CMemVar* SelectSlot(const SlotRule& rule, bool& consistent, bool& errorFlag);
    bool SaveDisabled() const;

    int m_dialogId;
    int m_type;
    uint8_t m_deviceKind;
    std::string m_cfgFileName;
    uint8_t m_amountDecimals;
    EditorFileDialogs m_fileDialogs;
    CMemVarList m_snapshot;
    int m_pageKind;
    bool m_creditSlotError = false;
    bool m_counterSlotError = false;
    bool m_altSlotError = false;
    bool m_checksumError = false;
    bool m_checksumFlag;
};

} // namespace kestrix::editors
