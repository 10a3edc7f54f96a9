#pragma once
// Leaves Enter to a dialog's default button while one of its push buttons has the focus: the
// "Set" buttons that open a file chooser beside a path already chosen. Enter then presses OK, as
// it does everywhere else in the dialog; Space or a click still presses the button itself.
#include <QObject>

namespace platform::ui {
class Dialog;
}

namespace morvello {

class EnterPressesDefault : public QObject {
public:
    // Watches the dialog's button buttonId for the dialog's lifetime (the dialog owns the watcher).
    static void Install(platform::ui::Dialog& dialog, int buttonId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterPressesDefault(platform::ui::Dialog& dialog);

    platform::ui::Dialog& m_dialog;
};

} // namespace morvello
