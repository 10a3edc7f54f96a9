#pragma once
// The values read from a key or card whose contents are not valid: both credits, both free
// credits and both counters, read-only. Nothing is written back.
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/EditorContext.h"
#include "kestrix/model/CVarList.h"
#include "platform/ui/Dialog.h"

#include <array>

namespace kestrix::editors {

class CInvalidKeyInfoDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 151,
        IDC_CREDIT1 = 1028,
        IDC_FREE1 = 1029,
        IDC_COUNTER1 = 1030,
        IDC_COUNTER2 = 1031,
        IDC_CREDIT2 = 1032,
        IDC_FREE2 = 1041,
        IDC_NOT_VALID = 1226,
        IDC_ADVICE = 1227,
    };
    // decimals: the implied decimals of the credits; the counters have none.
    CInvalidKeyInfoDlg(uint8_t decimals, CMemVarList& list, const EditorContext& context,
                       QWidget* parent = nullptr);
    ~CInvalidKeyInfoDlg() override;
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;

private:
    uint8_t m_decimals;
    CMemVarList& m_list;
    const EditorContext& m_context;
    std::array<CVarEdit, 6> m_edits;
};

} // namespace kestrix::editors
