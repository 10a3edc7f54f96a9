#pragma once
// A document window: the directory pane on the left, the reads pane above the details pane on
// the right, in two splitters. Keeps the window's placement in its document.
#include <QMdiSubWindow>

class QSplitter;

namespace tarsino {

class CTarsinoApp;
class CTarsinoDoc;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    CChildFrame(CTarsinoApp& app, CTarsinoDoc& doc);
    ~CChildFrame() override;

    CTarsinoDoc& Doc() const { return m_doc; }
    void ApplyPlacement(int position, const QRect& rect);
    void StorePlacement();
    void GetPaneSizes();
    // Runs a routed command; enabled/checked state of a command for this window.
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    QSplitter* OuterSplitter() const { return m_outer; }
    QSplitter* InnerSplitter() const { return m_inner; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    CTarsinoApp& m_app;
    CTarsinoDoc& m_doc;
    QSplitter* m_outer = nullptr;
    QSplitter* m_inner = nullptr;
    bool m_firstSize = true;
};

} // namespace tarsino
