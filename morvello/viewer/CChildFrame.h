#pragma once
// A report window: the button pane on the left, the criteria pane of the current report above
// its data pane on the right. Choosing another report replaces both panes.
#include "platform/ui/ChildFrame.h"

class QSplitter;

namespace morvello {

class CMorvelloApp;
class CMorvelloDoc;

class CChildFrame : public platform::ui::ChildFrame {
    Q_OBJECT
public:
    static constexpr int kMenuId = 129;
    CChildFrame(CMorvelloApp& app, CMorvelloDoc& doc);
    ~CChildFrame() override;

    CMorvelloDoc& Doc() const { return m_doc; }
    int CurrentButton() const { return m_currentButton; }
    // Shows the report of button 1000 to 1006 (nothing when it is the current one); force runs
    // its query instead of reading its result file.
    void ShowReport(int button, bool force);

    bool OnCommand(int id) override;
    bool OnUpdateCommand(platform::ui::CommandUi& ui) override;

    QSplitter* OuterSplitter() const { return m_outer; }
    QSplitter* InnerSplitter() const { return m_inner; }

private:
    void CreatePanes(int button);

    CMorvelloApp& m_app;
    CMorvelloDoc& m_doc;
    QSplitter* m_outer = nullptr;
    QSplitter* m_inner = nullptr;
    int m_currentButton = 0;
};

} // namespace morvello
