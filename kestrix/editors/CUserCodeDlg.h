#pragma once
// Asks the user code of a key: the edit is bound to the user-code variable and OK stores a value
// that fits the variable; Cancel leaves the variable as it was.
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/EditorContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::editors {

class CUserCodeDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 173, IDC_PROMPT = 1233, IDC_CODE = 1322 };
    CUserCodeDlg(CVar& userCode, const EditorContext& context, QWidget* parent = nullptr);
    ~CUserCodeDlg() override;
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CVar& m_userCode;
    const EditorContext& m_context;
    CVarEdit m_edit;
};

} // namespace kestrix::editors
