#pragma once
// A pane built from a dialog template (a form view): the template gives the controls and the
// ideal size; OnSize lets the pane lay its controls out again when it is resized.
#include "platform/ui/ControlHost.h"
#include "platform/ui/DialogTemplate.h"

#include <QWidget>

namespace platform::ui {

class FormView : public QWidget, public ControlHost {
    Q_OBJECT
public:
    FormView(const DialogTemplate& tpl, TextLookup texts, QWidget* parent = nullptr);
    FormView(const DialogTemplate& tpl, TextLookup texts, const QFont& font, QWidget* parent);

    QSize sizeHint() const override { return m_templateSize; }
    QSize TemplateSize() const { return m_templateSize; }
    // Runs OnInitialUpdate once (the owner calls it after building its panes).
    void InitialUpdate();

protected:
    virtual void OnInitialUpdate() {}
    virtual void OnSize(int /*width*/, int /*height*/) {}
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize m_templateSize;
    bool m_initialised = false;
};

} // namespace platform::ui
