#pragma once
// The Mifare card dialog: shows sectors 1 to 15 of the card just read (the sector table that the
// card-holder read filled) in a grid, lets the operator tick the sectors to program and choose
// for each the application, the key kind and the key that opens it, keeps a template
// configuration for each of the maker's three applications, and programs cards: it fills the
// records of the ticked sectors and runs the card write, as many times as there are cards to
// program. It stays open for the next card; Cancel keeps its options in the settings.
#include "kestrix/editors/EditorContext.h"
#include "kestrix/editors/EditorFileDialogs.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/operations/CardLayout.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/GridCtrl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrix::editors {

// The settings the dialog reads when it opens and writes back (in memory; the program saves
// them with the others). References into the program's settings, so that the card write, which
// takes the settings when it starts, sees the options chosen.
struct MifareCardSettings {
    std::string& templateAid1; // TmplTolvAid1..3: the template files of the three applications
    std::string& templateAid2;
    std::string& templateAid3;
    int32_t& accessMode;     // keys typed as hexadecimal digits (1) or as two numbers (0)
    int32_t& numOfMifareKey; // cards to program
    int32_t& userCode;       // the user code counts up from card to card
};

struct MifareCardContext {
    const EditorContext& editors;
    operations::CardSectorTable& table;
    MifareCardSettings settings;
    // Runs the card write (operation 12) for the number of cards; returns the number of cards
    // still to program afterwards. Empty: nothing is written and the count stays.
    std::function<int32_t(int32_t count, QWidget* parent)> programCards;
};

class CMifareKeyDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 174,
        IDC_HOLDER = 1264,
        IDC_ICON = 1321,
        IDC_HOLDER_GROUP = 1332,
        IDC_OPTIONS_GROUP = 1314,
        IDC_COUNT_LABEL = 1237,
        IDC_COUNT = 1009,
        IDC_USERCODE = 1179,
        IDC_ASCII = 1180,
        IDC_GRID = 1323,
        IDC_TEMPLATES_GROUP = 1333,
        IDC_AID1_LABEL = 1334,
        IDC_AID2_LABEL = 1335,
        IDC_AID3_LABEL = 1336,
        IDC_AID1 = 1327,
        IDC_AID2 = 1328,
        IDC_AID3 = 1329,
        IDC_SETAID1 = 1326,
        IDC_SETAID2 = 1330,
        IDC_SETAID3 = 1331,
        IDC_SPARE = 1339,
    };
    // Grid columns.
    enum : int { ColSector, ColApplication, ColWrite, ColKeyKind, ColKey1, ColKey2, Columns };

    CMifareKeyDlg(const MifareCardContext& context, uint8_t deviceKind, QWidget* parent = nullptr);
    ~CMifareKeyDlg() override;

    static platform::ui::DialogTemplate Template();

    platform::ui::GridCtrl* Grid() const { return m_grid; }
    bool IsMakerCard() const { return m_makerCard; }

    // Re-applies the editing rules to one row.
    void RefreshRow(int row);
    // The template of one of the maker's applications, or null.
    CMemVarList* GetAidTemplate(uint16_t applicationId) const;
    // Like GetAidTemplate, but only the first time since ResetAidTemplateUse.
    CMemVarList* TakeAidTemplate(uint16_t applicationId);
    void ResetAidTemplateUse() { m_useCount = {}; }
    // The text of the application's template edit; empty for other ids.
    std::string GetAidFileName(uint16_t applicationId) const;
    // The editor dispatch for the application templates.
    int EditKeyTemplate(int type, int deviceKind, CMemVarList& list, std::string& fileName, int page,
                        int checksumOff);

    // The application's name (one of the maker's) or its id in lower-case hexadecimal.
    QString FormatAppId(uint16_t id) const;
    // The inverse: 0 for an empty text, -1 for a text that names no id.
    int32_t ParseAppId(const QString& text) const;
    // The six key bytes of hexadecimal digits read from the right end (missing leading digits
    // give zeros, digits beyond the twelfth from the right are ignored).
    static operations::SectorKey KeyFromHex(const QString& text);

    // Application template buttons (application 1 to 3).
    void OnSetAid(int application);
    // Checks the grid; false after the message of the first fault.
    bool ValidateGrid();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    struct Row {
        bool holder = false;
        bool ticked = false;
        QString current; // column 1
        QString write;   // column 2
        QString key1, key2;
        bool keyB = false;
    };
    Row ReadRow(int row) const;
    void LoadAidTemplates();
    void SetupGrid();
    void FillSectorRow(int row);
    bool CheckAidTemplate(const CMemVarList* tpl, int application);
    // Fills the record of one sector from its row.
    void BuildSectorRecord(int sector, const Row& row);
    std::string& TemplateSetting(int application) const;
    bool IsMakerName(const QString& text) const;
    void ForgetTemplate(const CMemVarList* tpl);
    void Warn(const QString& text);
    void Report();
    QString ToolTipText(int id) const;

    MifareCardContext m_context;
    const EditorContext& m_editors;
    platform::ui::GridCtrl* m_grid = nullptr;
    std::array<std::unique_ptr<CMemVarList>, 3> m_templates;
    CVarList m_globals;
    std::array<int, 3> m_useCount{};
    uint8_t m_deviceKind;
    bool m_makerCard = false;
    EditorFileDialogs m_fileDialogs;
    CKvConfFile m_conf;
};

} // namespace kestrix::editors
