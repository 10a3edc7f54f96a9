/*
 * Declares a dialog page derived from CVarPageDlg. Make is the static factory: it takes the
 * bundled EditorArgs and hands the page to the caller as a unique_ptr to the base class, so the
 * caller works through the overridden hooks. Template gives the dialog layout without needing a
 * page object.
 */
#pragma once
// The contents view of a user key with credit (types 1, 3, 10 and 12): codes, credit, date,
// survey code, flags and caution money as read. It stores nothing.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CCreditTplDlg : public CVarPageDlg {
public:
    // The numbers hold for this page only: 1029 is IDC_DATE here but IDC_FREE_CREDIT in
    // CFreeVendTplDlg, so an id must be used with its own class.
    enum : int {
        IDD = 164,
        IDC_OPERATOR = 1025,
        IDC_LOCATION = 1026,
        IDC_USER_CODE = 1027,
        IDC_CREDIT = 1028,
        IDC_DATE = 1029,
        IDC_DISCOUNTS = 1030,
        IDC_FREE_CREDITS = 1031,
        IDC_SURVEY = 1036,
        IDC_CAUTION = 1037,
        IDC_CAUTION_TOTAL = 1038,
        IDC_CAUTION_TO_PAY = 1039,
        IDC_OPERATOR_LABEL = 1044,
        IDC_LOCATION_LABEL = 1045,
        IDC_CREDIT_LABEL = 1046,
        IDC_DATE_LABEL = 1048,
        IDC_SURVEY_LABEL = 1049,
        IDC_USER_CODE_LABEL = 1055,
        IDC_CREDIT_INFO = 1144,
        IDC_CODES = 1239,
        IDC_GENERAL = 1241,
        IDC_FLAGS = 1259,
        IDC_CAUTION_BOX = 1260,
        IDC_TO_PAY_LABEL = 1318,
        IDC_TOTAL_LABEL = 1337,
    };

    CCreditTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName, int pageKind,
                  bool checksumFlag, const EditorContext& context, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

    void OnCreditInfo();

protected:
    bool OnInitDialog() override;
    void UpdateControls() override;
};

} // namespace kestrix::editors
