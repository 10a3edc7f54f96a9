#pragma once
// The contents view of a user key with free vends (types 2, 4, 11 and 13): codes, credit, free
// vends and special discounts with their date, free credit with its date, flags and caution
// money as read. Its checks switch what they govern on and off; it stores nothing.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CFreeVendTplDlg : public CVarPageDlg {
public:
    enum : int {
        IDD = 166,
        IDC_OPERATOR = 1025,
        IDC_LOCATION = 1026,
        IDC_USER_CODE = 1027,
        IDC_CREDIT = 1028,
        IDC_FREE_CREDIT = 1029,
        IDC_DISCOUNTS = 1030,
        IDC_FREE_CREDITS = 1031,
        IDC_FREE_VEND_VALUE = 1032,
        IDC_SPECIAL1_VALUE = 1033,
        IDC_FREE_VENDS = 1035,
        IDC_SPECIAL1 = 1036,
        IDC_SPECIAL2 = 1037,
        IDC_SPECIAL3 = 1038,
        IDC_SPECIAL4 = 1040,
        IDC_OPERATOR_LABEL = 1044,
        IDC_LOCATION_LABEL = 1045,
        IDC_CREDIT_LABEL = 1046,
        IDC_FREE_CREDIT_LABEL = 1047,
        IDC_SURVEY = 1048,
        IDC_SURVEY_LABEL = 1049,
        IDC_USER_CODE_LABEL = 1055,
        IDC_CAUTION = 1062,
        IDC_CAUTION_TOTAL = 1063,
        IDC_CAUTION_TO_PAY = 1064,
        IDC_FREE_CREDIT_DATE_LABEL = 1102,
        IDC_FREE_VEND_DATE_LABEL = 1104,
        IDC_SPECIAL2_VALUE = 1106,
        IDC_SPECIAL3_VALUE = 1107,
        IDC_SPECIAL4_VALUE = 1108,
        IDC_FREE_VEND_DAY = 1109,
        IDC_FREE_VEND_MONTH = 1110,
        IDC_FREE_VEND_YEAR = 1111,
        IDC_FREE_CREDIT_DAY = 1112,
        IDC_FREE_CREDIT_MONTH = 1113,
        IDC_FREE_CREDIT_YEAR = 1114,
        IDC_CREDIT_INFO = 1144,
        IDC_CODES = 1239,
        IDC_GENERAL = 1241,
        IDC_FLAGS = 1259,
        IDC_CAUTION_BOX = 1260,
        IDC_FREE_VENDS_BOX = 1275,
        IDC_TO_PAY_LABEL = 1318,
        IDC_TOTAL_LABEL = 1337,
    };

    CFreeVendTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName, int pageKind,
                    bool checksumFlag, const EditorContext& context, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

    void OnCreditInfo();

protected:
    bool OnInitDialog() override;
    void UpdateControls() override;

private:
    // Shows a bound date field with two digits, as the key holds it.
    void ShowTwoDigits(int controlId);
};

} // namespace kestrix::editors
