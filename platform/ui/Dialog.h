#pragma once
// A modal (or modeless) dialog built from a template. Buttons IDOK and IDCANCEL run OnOK and
// OnCancel unless a handler is bound to them; Escape runs OnCancel.
#include "platform/ui/ControlHost.h"
#include "platform/ui/DialogTemplate.h"

#include <QDialog>

namespace platform::ui {

class Dialog : public QDialog, public ControlHost {
    Q_OBJECT
public:
    // font: the dialog font by default (DialogFont()).
    Dialog(const DialogTemplate& tpl, TextLookup texts, QWidget* parent = nullptr);
    Dialog(const DialogTemplate& tpl, TextLookup texts, const QFont& font, QWidget* parent);

    // Runs OnInitDialog and the modal loop; returns the value given to EndDialog (IDOK or
    // IDCANCEL for the standard buttons).
    int DoModal();
    // Runs OnInitDialog and shows the dialog without a modal loop (modeless use, tests).
    void Create();
    void EndDialog(int result);
    int Result() const { return m_result; }
    bool Initialised() const { return m_initialised; }
    // Sets the caption again from its message number (after a language change) and every
    // control text that comes from a message number.
    void ApplyAllTexts();
    // The command that Enter runs: the template's default button, else IDOK (as on Windows,
    // also when that button is hidden).
    void SetDefaultId(int id) { m_defaultId = id; }
    int GetDefaultId() const { return m_defaultId; }

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    void OnUnhandledCommand(int id) override;
    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Init();

    int m_captionMsg = -1;
    int m_result = IDCANCEL;
    int m_defaultId = IDOK;
    bool m_initialised = false;
};

} // namespace platform::ui
