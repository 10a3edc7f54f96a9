#pragma once
// The currency conversion key (type 6): the national currency and its euro rate (from the
// table of the national currencies, or typed for an undefined one), the decimals of national
// amounts, what the machines do with their lists, new euro price and discount lists, the
// maximum and free credit, PINs, access keys and codes.
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorDispatch.h"

#include <memory>

namespace kestrix::editors {

class CEuroConversionTplDlg : public CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 138,
        IDC_PIN1 = 1020,
        IDC_PIN2 = 1021,
        IDC_ACCESS_KEY1 = 1022,
        IDC_ACCESS_KEY2 = 1023,
        IDC_CURRENCY = 1066,
        IDC_DPP = 1061,
        IDC_RATE = 1064,
        IDC_NCU_DPP = 1068,
        IDC_CONVERT_USER_KEYS = 1132,
        IDC_USF = 1070,
        IDC_OPERATOR_CODE = 1025,
        IDC_MAX_CREDIT = 1028,
        IDC_FREE_CREDIT = 1029,
        IDC_REPLACE_LISTS = 1102,
        IDC_SYSTEM_LISTS = 1103,
        IDC_UNUSED_LISTS = 1104,
        IDC_CONVERT_LISTS = 1105,
        IDC_PRICE1 = 1071,
        IDC_DISCOUNT1 = 1085,
    };
    static constexpr int Rows = 14;
    enum : int {
        MsgMaxBelowFree1 = 127,
        MsgMaxBelowFree2 = 128,
        MsgDiscountAbovePrice = 129,
        MsgPriceAboveMax = 130,
        MsgRateZero = 863,
    };

    explicit CEuroConversionTplDlg(const EditorArgs& args);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

    void OnSelChangeDpp();
    void OnSelChangeCurrency();

protected:
    bool OnInitDialog() override;
    int StoreControls() override;
    void UpdateControls() override;

private:
    int CurrencyPosition() const;
    bool m_bound = false;
};

} // namespace kestrix::editors
