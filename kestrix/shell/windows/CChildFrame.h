#pragma once
// A document window of Kestrix: the main window, the audit window, the totals window or the
// memory window. Each kind of frame remembers its last normal rectangle for the run; the window
// shows its kind's menu while it is active. Until a window's own view exists the frame is empty.
#include "platform/ui/ChildFrame.h"

namespace kestrix::shell {

enum class WindowKind { Main = 0, Audit = 1, Totals = 2, Memory = 3 };
constexpr int kWindowKinds = 4;

class CChildFrame : public platform::ui::ChildFrame {
    Q_OBJECT
public:
    // Menus of the kinds: the main and the audit window share 129.
    static int MenuOf(WindowKind kind);
    // The framework's name of the untitled document of the kind.
    static QString TitleOf(WindowKind kind);
    // Frame classes that share a remembered rectangle: main and audit window (0), totals (1), memory (2).
    static int RectSlotOf(WindowKind kind);

    explicit CChildFrame(WindowKind kind, QWidget* parent = nullptr);
    WindowKind Kind() const { return m_kind; }
    // The window's view fills the frame and receives the commands of the frame's menu first,
    // when it handles commands. A view that scrolls can be larger than the frame.
    void SetView(QWidget* view, bool scrolls = false);
    // The window (once in the frame window) takes the size of its view.
    void FitToView();
    QWidget* View() const { return m_view; }
    // The frame that holds a view (or any widget inside it), or null.
    static CChildFrame* Of(QWidget* widget);
    QSize sizeHint() const override;
    bool OnCommand(int id) override;
    bool OnUpdateCommand(platform::ui::CommandUi& ui) override;

private:
    WindowKind m_kind;
    QWidget* m_view = nullptr;
};

} // namespace kestrix::shell
