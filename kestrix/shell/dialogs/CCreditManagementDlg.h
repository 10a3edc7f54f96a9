#pragma once
// The credit of a key or card just read: the operator writes a new credit, adds or deletes an
// amount, as many times as wanted, until Done. The amount is typed in the smallest unit of the
// currency and shown with its decimal point; the resulting credit is shown beside it and an
// amount that would leave its range disables Credit. Each change runs through the transfer
// dialog; a change that fails closes the dialog.
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/shell/CDataTransferDlg.h"
#include "kestrix/shell/KestrixSettings.h"

#include <memory>
#include <vector>

namespace kestrix::shell {

// The amount's label where a typed digit is not a whole unit: "&Value (1 = %s):", with what 1 is.
constexpr int kValueInSmallestUnitMsg = 1090;

class CCreditManagementDlg : public editors::CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 153,
        IDC_CREDIT = 1004,
        IDC_VALUE = 1028,
        IDC_CURRENT_LABEL = 1063,
        IDC_CURRENT = 1101,
        IDC_NEW = 1136,
        IDC_WRITE = 1139,
        IDC_ADD = 1140,
        IDC_DELETE = 1141,
        IDC_MODE_GROUP = 1222,
        IDC_VALUES_GROUP = 1223,
        IDC_VALUE_LABEL = 1224,
        IDC_NEW_LABEL = 1225,
        IDC_CARD = 1321,
    };
    // What a credit change needs besides the editor's context: the transfer dialog's context,
    // the port, the read codes and the remembered mode.
    struct Services {
        const editors::EditorContext& editor;
        TransferContext transfer;
        KestrixSettings& settings;
    };

    // configuration: the list that the credit reading filled; deviceType: its low 8 bits count.
    CCreditManagementDlg(CMemVarList& configuration, int keyType, int deviceType, const Services& services,
                         QWidget* parent = nullptr);
    ~CCreditManagementDlg() override;

    static platform::ui::DialogTemplate Template();

    // The operation that Credit runs: 2 write, 3 add, 7 delete.
    int Operation() const { return m_operation; }
    void OnCredit();
    // The changes in doubt the reading that opened the window asked about: its credits, on the
    // same key, do not ask about them again.
    void SetAskedChanges(std::vector<operations::AskedChange> asked) { m_askedChanges = std::move(asked); }
    // The medium the reading that opened the window read: each credit writes only that medium, and
    // once done carries it on as the credit left it.
    void SetMediumShown(operations::MediumShown shown) { m_mediumShown = std::move(shown); }

protected:
    bool OnInitDialog() override;
    // Enter never closes the dialog; only Done does.
    void OnOK() override {}
    void OnCancel() override;

private:
    std::vector<operations::AskedChange> m_askedChanges;
    operations::MediumShown m_mediumShown;
    void OnModeChange();
    void OnValueChange();
    // The credit the typed amount would leave in the chosen mode.
    int64_t NewValue() const;
    // False, after telling the operator why, when that credit would fall below zero or go above
    // the highest credit.
    bool CheckNewValue();
    void UpdateModeButton();
    void FocusValue();

    Services m_services;
    int m_operation = 2;
    bool m_euro = false;
    int m_decimals = 0;
    CMemVar* m_creditVar = nullptr;
    std::unique_ptr<CVar> m_newValueVar;
    editors::CVarEdit m_currentEdit;
    editors::CVarEdit m_newEdit;
};

} // namespace kestrix::shell
