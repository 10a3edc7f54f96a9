#pragma once
// A document window: the directory pane on the left, the reads pane above the details pane on
// the right, in two splitters. Keeps the window's placement in its document and sends the
// window's commands on to its panes.
#include "platform/ui/ChildFrame.h"

class QSplitter;

namespace tarsino {

class CTarsinoApp;
class CTarsinoDoc;

class CChildFrame : public platform::ui::ChildFrame {
    Q_OBJECT
public:
    CChildFrame(CTarsinoApp& app, CTarsinoDoc& doc);
    ~CChildFrame() override;

    CTarsinoDoc& Doc() const { return m_doc; }
    // Position 1 maximises; otherwise the window takes the rectangle. Then the pane sizes.
    void ApplyPlacement(int position, const QRect& rect);
    void StorePlacement();
    void GetPaneSizes();

    bool OnCommand(int id) override;
    bool OnUpdateCommand(platform::ui::CommandUi& ui) override;

    QSplitter* OuterSplitter() const { return m_outer; }
    QSplitter* InnerSplitter() const { return m_inner; }

private:
    CTarsinoApp& m_app;
    CTarsinoDoc& m_doc;
    QSplitter* m_outer = nullptr;
    QSplitter* m_inner = nullptr;
};

} // namespace tarsino
