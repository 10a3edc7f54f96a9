/*
 * Fills a pane with a template's controls and passes its size on to OnSize, at each resize event
 * and once at the end of InitialUpdate.
 */
#include "platform/ui/FormView.h"

#include "platform/ui/Fonts.h"

#include <QResizeEvent>

namespace platform::ui {

FormView::FormView(const DialogTemplate& tpl, TextLookup texts, QWidget* parent)
    : FormView(tpl, std::move(texts), DialogFont(), parent) {}

FormView::FormView(const DialogTemplate& tpl, TextLookup texts, const QFont& font, QWidget* parent)
    : QWidget(parent), ControlHost(this) {
    CreateControls(tpl, texts, font);
    m_templateSize = tpl.dlu.isValid() ? Units().ToPixels(tpl.dlu) : QSize(100, 100);
}

void FormView::InitialUpdate() {
    if (m_initialised)
        return;
    m_initialised = true;
    OnInitialUpdate();
    // A resize may have come before OnInitialUpdate ran, so the layout is done again with the
    // current size.
    OnSize(width(), height());
}

void FormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

} // namespace platform::ui
