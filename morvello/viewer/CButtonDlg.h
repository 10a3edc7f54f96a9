#pragma once
// The button pane on the left of a report window: one button per report and the title naming
// the database kind.
#include "platform/ui/FormView.h"

namespace morvello {

class CChildFrame;
class CMorvelloDoc;

class CButtonDlg : public platform::ui::FormView {
    Q_OBJECT
public:
    enum : int { IDD = 142, IDC_TITLE = 1064, IDC_PICTURE = 1200 };
    CButtonDlg(CMorvelloDoc& doc, CChildFrame& frame, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    void UpdateTexts();
    // The previous button loses the default style, the new one gets it and the focus.
    void SetCurrentButton(int oldButton, int newButton);

protected:
    void OnInitialUpdate() override;

private:
    CMorvelloDoc& m_doc;
    CChildFrame& m_frame;
};

} // namespace morvello
