/*
 * Maps a window kind to its menu, title and rectangle slot, and hosts one view, to which it passes
 * its commands. Until SetView has run, m_view is null: the size hint comes from the base class and
 * both command functions return false. Of works in the other direction, from a widget up to its
 * frame.
 */
#include "kestrix/shell/windows/CChildFrame.h"

#include <QMdiSubWindow>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrix::shell {

int CChildFrame::MenuOf(WindowKind kind) {
    switch (kind) {
    case WindowKind::Totals:
        return 130;
    case WindowKind::Memory:
        return 131;
    default:
        return 129;
    }
}

QString CChildFrame::TitleOf(WindowKind kind) {
    switch (kind) {
    case WindowKind::Totals:
        return QStringLiteral("Audit1");
    case WindowKind::Memory:
        return QStringLiteral("Untitled");
    default:
        return QStringLiteral("Kestr1");
    }
}

int CChildFrame::RectSlotOf(WindowKind kind) {
    switch (kind) {
    case WindowKind::Totals:
        return 1;
    case WindowKind::Memory:
        return 2;
    default:
        return 0;
    }
}

CChildFrame::CChildFrame(WindowKind kind, QWidget* parent) : ChildFrame(MenuOf(kind), parent), m_kind(kind) {
    // Indexed by the value of WindowKind, so the order must match the enum: Memory is 3 and gives
    // "MemoryWindow". A new kind needs a name here.
    static const char* const kNames[] = {"MainWindow", "AuditWindow", "TotalsWindow", "MemoryWindow"};
    setObjectName(kNames[static_cast<int>(kind)]);
    SetTitle(TitleOf(kind));
}

CChildFrame* CChildFrame::Of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<CChildFrame*>(w))
            return frame;
    return nullptr;
}

void CChildFrame::FitToView() {
    if (QMdiSubWindow* sub = SubWindow(); sub && m_view) {
        const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
        // The width gains two borders, the height the title bar and the bottom border. With a
        // border of 4 and a title of 24, a view of 400 x 300 gives a window of 408 x 328.
        sub->resize(m_view->sizeHint() + QSize(2 * border, title + border));
    }
}

void CChildFrame::SetView(QWidget* view, bool scrolls) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (scrolls) {
        auto* area = new QScrollArea(this);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(view);
        layout->addWidget(area);
    } else {
        layout->addWidget(view);
    }
    // Holds the view itself even when a scroll area lies between, so the size hint and the
    // commands reach it either way.
    m_view = view;
}

QSize CChildFrame::sizeHint() const {
    return m_view ? m_view->sizeHint() : ChildFrame::sizeHint();
}

bool CChildFrame::OnCommand(int id) {
    auto* target = dynamic_cast<platform::ui::CommandTarget*>(m_view);
    return target && target->OnCommand(id);
}

bool CChildFrame::OnUpdateCommand(platform::ui::CommandUi& ui) {
    auto* target = dynamic_cast<platform::ui::CommandTarget*>(m_view);
    return target && target->OnUpdateCommand(ui);
}

} // namespace kestrix::shell
