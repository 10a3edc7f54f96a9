#pragma once
// The controls of a dialog or form view, addressed by id as the Windows dialogs address them:
// texts (from the template, from message numbers or set at run time), enable/show/check by id,
// handlers bound by id, and tool tips by control id with an on/off switch.
#include "platform/core/CheckedFormat.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/UiText.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QButtonGroup;

namespace platform::ui {

// Notifications a handler can be bound to.
enum class Notify {
    Clicked,     // button, check box, radio button (also bound by OnCommand)
    Changed,     // edit text changed (also when set by the program)
    SelChange,   // combo, list, list view, tree, tab or date-time selection changed
    DoubleClick, // list, list view or tree item double-clicked
    KillFocus,   // the control lost the focus
};

class ControlHost {
public:
    explicit ControlHost(QWidget* owner);
    virtual ~ControlHost();
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    // Builds the template's controls on the owner (in template order) with the given font;
    // the owner gets the template's size. Texts with a message number come from the lookup.
    void CreateControls(const DialogTemplate& tpl, const TextLookup& texts, const QFont& font);
    // Registers a widget created by code under an id (it must be a child of the owner).
    void AddControl(int id, QWidget* widget);

    QWidget* GetDlgItem(int id) const;
    template <class T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    std::vector<int> ControlIds() const;
    const DialogUnits& Units() const { return m_units; }
    QWidget* Owner() const { return m_owner; }

    // Texts.
    void SetTextLookup(TextLookup texts) { m_texts = std::move(texts); }
    const TextLookup& Texts() const { return m_texts; }
    QString Msg(int messageNumber) const;
    // The message's text used as a printf format for the arguments (texts in UTF-8, so paths
    // keep every character); a text whose conversions do not fit the arguments is shown as it
    // stands.
    template <class... Args> QString FormatMsg(int messageNumber, const Args&... args) const {
        return QString::fromStdString(platform::FormatText(Msg(messageNumber).toStdString(), args...));
    }
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    // Sets the text from a message number and remembers the number for ApplyTexts.
    void SetDlgItemMsg(int id, int messageNumber);
    void SetDlgItemInt(int id, long long value);
    long long GetDlgItemInt(int id, bool* ok = nullptr) const;
    // Sets again every text that comes from a message number (after a language change).
    void ApplyTexts();

    // State.
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    void ShowItem(int id, bool show);
    bool IsItemVisible(int id) const;
    void MoveItem(int id, const QRect& pixels);
    QRect ItemRect(int id) const;
    // 0 unchecked, 1 checked, 2 indeterminate; works on check boxes and radio buttons.
    void CheckDlgButton(int id, int state);
    int IsDlgButtonChecked(int id) const;
    // Checks checkId and clears the other radio buttons first..last; checkId outside the range
    // (e.g. 0) clears them all.
    void CheckRadioButton(int firstId, int lastId, int checkId);
    // The checked radio button of first..last, or 0 when none is checked.
    int GetCheckedRadioButton(int firstId, int lastId) const;

    // Handlers. A later binding for the same id and notification replaces the earlier one.
    void OnCommand(int id, std::function<void()> handler);
    void OnNotify(int id, Notify notify, std::function<void()> handler);
    // Runs what a click on the control would run (for buttons bound by id and for tests).
    void SendCommand(int id);
    // Runs the handler bound to a command id (or OnUnhandledCommand), whatever the control's
    // state and even when no control has the id.
    void RunCommand(int id);

    // Tool tips: the lookup gives the text for a control id (an empty text shows none); by
    // default the template's tipMsg is used. Off until enabled.
    void SetToolTipLookup(std::function<QString(int id)> lookup) { m_tipLookup = std::move(lookup); }
    void EnableToolTips(bool enable) { m_tipsEnabled = enable; }
    bool ToolTipsEnabled() const { return m_tipsEnabled; }
    QString ToolTipFor(int id) const;

protected:
    // Called for a command of a button that has no bound handler.
    virtual void OnUnhandledCommand(int id);

private:
    class Filter;
    struct Entry {
        QWidget* widget = nullptr;
        ControlKind kind = ControlKind::Custom;
        int textMsg = -1;
        int tipMsg = -1;
    };
    // Creates the control a template item describes, by the creator of its kind, at its place.
    QWidget* CreateWidget(const ControlSpec& item, const QFont& font);
    QWidget* CreateRadio(const ControlSpec& item, const QString& text);
    void Connect(int id, QWidget* widget);
    void Dispatch(int id, Notify notify);
    const Entry* Find(int id) const;

    QWidget* m_owner;
    DialogUnits m_units{DialogUnits::kDefaultBaseX, DialogUnits::kDefaultBaseY};
    TextLookup m_texts;
    std::map<int, Entry> m_controls;
    std::map<std::pair<int, Notify>, std::function<void()>> m_handlers;
    std::function<QString(int)> m_tipLookup;
    bool m_tipsEnabled = false;
    QButtonGroup* m_radioGroup = nullptr;
    std::unique_ptr<Filter> m_filter;
};

} // namespace platform::ui
