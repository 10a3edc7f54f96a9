#pragma once
// The template editor of the user keys (types 1 to 4 and 10 to 13): the shared security and
// codes, the location code, the flags, the update date, the credit to write and the caution
// money. While caution money is on, the credit written is zero.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CUserKeySecTplDlg : public CVarPageDlg {
public:
    enum : int {
        IDD = 134,
        IDC_WRITE_CREDIT = 1024,
        IDC_LOCATION = 1026,
        IDC_CREDIT = 1028,
        IDC_DISCOUNTS = 1030,
        IDC_FREE_CREDITS = 1031,
        IDC_UPDATE_DATE = 1032,
        IDC_DAY = 1033,
        IDC_MONTH = 1034,
        IDC_FREE_VENDS = 1035,
        IDC_SPECIAL2 = 1036,
        IDC_SPECIAL1 = 1037,
        IDC_SPECIAL3 = 1039,
        IDC_SPECIAL4 = 1040,
        IDC_LOCATION_LABEL = 1045,
        IDC_CREDIT_LABEL = 1046,
        IDC_CAUTION_LABEL = 1047,
        IDC_CAUTION = 1048,
        IDC_CAUTION_CHECK = 1049,
        IDC_FLAGS = 1259,
        IDC_CREDIT_BOX = 1338,
        IDC_WRITE_CREDIT_TEXT = 1340,
    };
    // Types 1 to 4 keep location codes below the first type code while the editor is open.
    static constexpr int32_t LocationMaxWhileOpen = 65500;
    static constexpr int32_t LocationMax = 65535;

    CUserKeySecTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                      int pageKind, bool checksumFlag, const EditorContext& context,
                      QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    int StoreControls() override;
    void UpdateControls() override;

private:
    bool HasLocation() const;
    void SetLocationMax(int32_t max);
    void KeepLocationLowered();

    CMemVar* m_credit = nullptr;
    bool m_locationLowered = false;
};

} // namespace kestrix::editors
