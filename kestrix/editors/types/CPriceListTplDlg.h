#pragma once
// The euro price-list key (type 5): ten prices and discounts, three extra prices, PINs, access
// keys, operator and location codes, and the conversion information of the national currency
// it replaces. Five checksums cover the lists and the key; they are checked quietly when the
// page opens and stamped again at OK.
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorDispatch.h"

#include <memory>

namespace kestrix::editors {

class CPriceListTplDlg : public CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 179,
        IDC_PIN1 = 1020,
        IDC_PIN2 = 1021,
        IDC_ACCESS_KEY1 = 1022,
        IDC_ACCESS_KEY2 = 1023,
        IDC_CURRENCY = 1066,
        IDC_DPP = 1061,
        IDC_RATE = 1064,
        IDC_OPERATOR_CODE = 1025,
        IDC_LOCATION_CODE = 1026,
        IDC_PRICE1 = 1071,
        IDC_DISCOUNT1 = 1085,
        IDC_MILK = 1081,
        IDC_SUGAR = 1082,
        IDC_CUP_DISCOUNT = 1083,
    };
    static constexpr int Rows = 10;
    enum : int { MsgDiscountAbovePrice = 129 };

    explicit CPriceListTplDlg(const EditorArgs& args);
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
