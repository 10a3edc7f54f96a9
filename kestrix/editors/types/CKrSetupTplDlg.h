#pragma once
// The key-reader setup of types 7 (read from a key reader) and 8 (programs key readers): PINs,
// codes, options, the amount decimals that every amount on the page follows, the conversion
// information, fourteen prices and discounts, and the features dialog on a working copy of its
// variables. OK on a key of type 7 just read converts it to the type-8 layout.
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorDispatch.h"

#include <memory>

namespace kestrix::editors {

class CKrSetupTplDlg : public CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 169,
        IDC_ACCESS_KEY1 = 1022,
        IDC_ACCESS_KEY2 = 1023,
        IDC_PIN1 = 1020,
        IDC_PIN2 = 1021,
        IDC_KR_PIN1 = 1029,
        IDC_KR_PIN2 = 1024,
        IDC_KR_OPERATOR_CODE = 1026,
        IDC_LOCATION_CODE = 1027,
        IDC_MAX_CREDIT = 1028,
        IDC_DPP = 1061,
        IDC_COUNTRY_CODE = 1100,
        IDC_CURRENCY = 1101,
        IDC_USF = 1070,
        IDC_FEATURE_LEVEL = 1106,
        IDC_RATE = 1067,
        IDC_DPP_NCU = 1102,
        IDC_MULTIVEND = 1119,
        IDC_REFUNDS = 1120,
        IDC_OPERATOR_CODE = 1025,
        IDC_DISABLE_DATE = 1130,
        IDC_FEATURES = 1014,
        IDC_PRICE1 = 1071,
        IDC_DISCOUNT1 = 1085,
        IDC_CURRENCY_LABEL = 1063,
        IDC_RATE_LABEL = 1066,
        IDC_DPP_NCU_LABEL = 1068,
    };
    static constexpr int Rows = 14;
    // Messages of this page.
    enum : int {
        MsgCurrency = 156,
        MsgCurrencyCode = 158,
        MsgMaxBelowFree1 = 141,
        MsgMaxBelowFree2 = 142,
        MsgConverted1 = 145,
        MsgConverted2 = 146,
        MsgNotConverted = 157,
        MsgDiscountAbovePrice = 129,
        MsgPriceAboveMax = 130,
    };

    explicit CKrSetupTplDlg(const EditorArgs& args);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

    void OnSelChangeDpp();
    void OnDisableDateFeatures();
    void OnKrFeatures();
    // Whether a key read from a key reader carries usable conversion information.
    bool HasConversionInfo() const;

protected:
    bool OnInitDialog() override;
    void InitVarList() override;
    int StoreControls() override;
    void UpdateControls() override;

private:
    void BindAll();
    void CheckChecksums();
    void ShowDppNcu();
    int StoreDppNcu();
    bool IsReadKr() const { return GetKeyType() == 7; }
    bool m_bound = false;
};

} // namespace kestrix::editors
