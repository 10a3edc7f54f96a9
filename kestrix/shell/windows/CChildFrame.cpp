#include "kestrix/shell/windows/CChildFrame.h"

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
    static const char* const kNames[] = {"MainWindow", "AuditWindow", "TotalsWindow", "MemoryWindow"};
    setObjectName(kNames[static_cast<int>(kind)]);
    SetTitle(TitleOf(kind));
}

void CChildFrame::SetView(QWidget* view) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    m_view = view;
}

} // namespace kestrix::shell
