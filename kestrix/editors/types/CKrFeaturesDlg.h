#pragma once
// The promotional features a key reader grants (free credits, free vends, discounts) with their
// key/card checks, edited in place in the working list of the key-reader setup page. The count
// of free vends and special discounts lives packed in one variable; the dialog shows it as two
// numbers.
#include "kestrix/editors/CVarDialog.h"

namespace kestrix::editors {

class CKrFeaturesDlg : public CVarDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 141,
        IDC_FREE_CREDITS = 1114,
        IDC_FREE_VENDS = 1115,
        IDC_SINGLE_DISCOUNT = 1116,
        IDC_SPECIAL_DISCOUNTS = 1117,
        IDC_FREE_VENDS_AND_DISCOUNTS = 1118,
        IDC_VENDS_CHECK = 1096,
        IDC_CREDITS_CHECK = 1095,
        IDC_CREDIT_AT_ONCE = 1062,
        IDC_FREE_CREDIT = 1029,
        IDC_FREE_CREDIT_LABEL = 1047,
        IDC_DAY = 1033,
        IDC_MONTH = 1034,
        IDC_NUM_FREE_VENDS = 1127,
        IDC_NUM_FREE_VENDS_LABEL = 1129,
        IDC_NUM_DISCOUNTS = 1128,
        IDC_NUM_DISCOUNTS_LABEL = 1130,
        IDC_MAX_CREDIT = 1028,
        IDC_MAX_CREDIT_LABEL = 1046,
        IDC_FEATURES = 1260,
        IDC_FREE_CREDITS_GROUP = 1261,
        IDC_PERIOD = 1262,
        IDC_VENDS_GROUP = 1263,
        IDC_CREDIT_GROUP = 1258,
    };
    // The feature values of variable 309, by radio button.
    enum Feature : int {
        FreeCredits = 0,
        FreeVends = 1,
        SingleDiscount = 2,
        SpecialDiscounts = 3,
        VendsAndDiscounts = 4
    };

    CKrFeaturesDlg(CMemVarList& list, const EditorContext& context, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    void OnFreeCredits();
    void OnFreeVends();
    void OnSingleDiscount();
    void OnSpecialDiscounts();
    void OnFreeVendsAndDiscounts();

protected:
    bool OnInitDialog() override;
    int StoreControls() override;

private:
    void UpdateControls();
    void UnpackCounts();
    void PackCounts();
    void SetLimit(uint16_t id, int32_t maximum);
    void Show(int id, int value);
    void ShowOneWhenZero(int id);
    int m_decimals = 0;
};

} // namespace kestrix::editors
