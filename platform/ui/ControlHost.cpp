/*
 * Builds the child widgets of a window from a dialog template and lets the window work with them
 * by integer id. CreateControls makes each widget, enters it in m_controls, tags it with its id
 * and template position, installs the shared event filter and connects its signals. Signals and
 * focus loss then meet in Dispatch, which looks up a handler in m_handlers by id and kind of
 * notification. The text, state and geometry methods find the widget by id and do nothing, or
 * return an empty value, for an unknown one. The widgets are children of the owner window, which
 * destroys them.
 */
#include "platform/ui/ControlHost.h"

#include "platform/ui/GridCtrl.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolTip>
#include <QTreeWidget>

namespace platform::ui {

namespace {
// Template controls with a negative id get keys counting down from here (-1000, -1001, ...), so
// each has its own entry. ControlIds leaves them out.
constexpr int kAnonymousBase = -1000;
const char* const kIdProperty = "controlId";
// Set only by CreateControls. A widget added by AddControl has no position, so mnemonics never
// lead to it.
const char* const kOrderProperty = "templateOrder";

// The control after the template position that takes the focus by Tab, or null; when live, only
// an enabled and visible one.
template <class Controls> QWidget* NextFocusable(const Controls& controls, int position, bool live) {
    QWidget* next = nullptr;
    int nextPosition = 0;
    for (const auto& [id, entry] : controls) {
        QWidget* widget = entry.widget;
        const QVariant order = widget ? widget->property(kOrderProperty) : QVariant();
        // The entries need not come in template order, so the whole map is searched for the
        // smallest position above the given one. From position 3, with candidates met as 7, 5, 9,
        // next becomes 7, then 5, and 9 is passed over.
        if (!order.isValid() || order.toInt() <= position || (next && order.toInt() >= nextPosition))
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
            continue;
        // isHidden tells whether the widget itself was hidden; isVisible would also be false while
        // its window is not shown.
        if (live && (!widget->isEnabled() || widget->isHidden()))
            continue;
        next = widget;
        nextPosition = order.toInt();
    }
    return next;
}
} // namespace

// Shows the tool tip of a control by its id and reports focus loss.
class ControlHost::Filter : public QObject {
public:
    explicit Filter(ControlHost* host) : m_host(host) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QVariant idValue = watched->property(kIdProperty);
        if (!idValue.isValid())
            return false;
        const int id = idValue.toInt();
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            // With tips off or no text, a tip still on screen is hidden. The event is consumed
            // either way, so the widget shows no tip of its own.
            const QString tip = m_host->m_tipsEnabled ? m_host->ToolTipFor(id) : QString();
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, static_cast<QWidget*>(watched));
            return true;
        }
        // Consuming the shortcut keeps the label or group box from moving the focus by its own
        // rule, such as to the label's buddy.
        if (event->type() == QEvent::Shortcut && FollowMnemonic(static_cast<QWidget*>(watched)))
            return true;
        // The handler runs before the widget itself sees the event, which is then passed on so
        // that the widget can finish losing the focus.
        if (event->type() == QEvent::FocusOut)
            m_host->Dispatch(id, Notify::KillFocus);
        return false;
    }

private:
    // The mnemonic of a static or a group box moves the focus to the next control after it in
    // template order that takes the focus by Tab and is enabled and visible; it clicks nothing.
    bool FollowMnemonic(QWidget* widget) const {
        if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QGroupBox*>(widget))
            return false;
        const QVariant position = widget->property(kOrderProperty);
        if (!position.isValid())
            return false;
        if (QWidget* next = NextFocusable(m_host->m_controls, position.toInt(), true)) {
            next->setFocus(Qt::ShortcutFocusReason);
            // Marks the focus change as made by keyboard, which lets the style draw its focus
            // frame.
            next->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        }
        // Also true when no control can take the focus: the mnemonic then does nothing, rather
        // than falling back to the buddy.
        return true;
    }

    ControlHost* m_host;
};

ControlHost::ControlHost(QWidget* owner) : m_owner(owner), m_filter(std::make_unique<Filter>(this)) {}

ControlHost::~ControlHost() {
    // The widgets (children of the owner) may outlive the filter during the owner's destruction.
    for (auto& [id, entry] : m_controls)
        if (entry.widget)
            entry.widget->removeEventFilter(m_filter.get());
}

void ControlHost::CreateControls(const DialogTemplate& tpl, const TextLookup& texts, const QFont& font) {
    m_texts = texts;
    m_owner->setFont(font);
    // The units depend on the font, so they are set before the first ToPixels call, for the
    // window's size and for each control.
    m_units = DialogUnits(font);
    if (tpl.dlu.isValid())
        m_owner->resize(m_units.ToPixels(tpl.dlu));
    int anonymous = kAnonymousBase;
    m_radioGroup = nullptr; // a template's radio buttons never join another template's
    std::vector<QWidget*> groups;
    std::vector<std::pair<QLabel*, int>> statics;
    int position = 0;
    for (const ControlSpec& item : tpl.controls) {
        QWidget* widget = CreateWidget(item, font);
        const int key = item.id >= 0 ? item.id : anonymous--;
        Entry entry;
        entry.widget = widget;
        entry.kind = item.kind;
        entry.textMsg = item.textMsg;
        entry.tipMsg = item.tipMsg;
        // The entry must be in the map before SetDlgItemText below, which finds the widget by its
        // key. If an id occurs twice, the later control takes the entry.
        m_controls[key] = entry;
        widget->setProperty(kIdProperty, key);
        widget->installEventFilter(m_filter.get());
        // A text from a message number replaces the literal template text that the creator has put
        // in.
        if (item.textMsg >= 0)
            SetDlgItemText(key, Msg(item.textMsg));
        if (item.style & ControlStyle::Hidden)
            widget->hide();
        if (item.style & ControlStyle::Disabled)
            widget->setEnabled(false);
        if (item.kind == ControlKind::GroupBox)
            groups.push_back(widget);
        // Connected after the text is filled in, so that the first text of a field does not arrive
        // as Changed.
        Connect(key, widget);
        widget->setProperty(kOrderProperty, position);
        // A picture is a QLabel too, so the kind is checked as well; only statics get a buddy.
        if (auto* label = qobject_cast<QLabel*>(widget); label && item.kind == ControlKind::Static)
            statics.emplace_back(label, position);
        ++position;
    }
    // QLabel draws "&x" as a mnemonic (and "&&" as "&") only when it has a buddy: a static's
    // buddy is the control its mnemonic leads to, else the window itself (which takes no
    // focus), so that no caption, set now or later, shows a single "&".
    for (const auto& [label, at] : statics) {
        QWidget* next = NextFocusable(m_controls, at, false);
        label->setBuddy(next ? next : m_owner);
    }
    // Group boxes frame the controls placed over them.
    for (QWidget* group : groups)
        group->lower();
}

namespace {

// What a creator needs to know of the control: its template entry, its template text, its
// alignment from the style, and the window it goes on.
struct NewControl {
    // Only a reference, so a NewControl must not outlive the template entry it was made from.
    const ControlSpec& item;
    QString text;
    Qt::Alignment align;
    QWidget* owner;
    // True when at least one bit of the mask is set, so two styles joined by | ask for either of
    // them.
    bool Has(uint32_t style) const { return (item.style & style) != 0; }
};

QWidget* CreateStatic(const NewControl& c) {
    auto* label = new QLabel(c.text, c.owner);
    // Without this, a text that looks like HTML would be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(c.align | Qt::AlignTop);
    label->setWordWrap(true);
    if (c.Has(ControlStyle::Sunken))
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    else if (c.Has(ControlStyle::Border))
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
    return label;
}

QWidget* CreateEdit(const NewControl& c) {
    // A multi-line field takes only the read-only and scroll styles; alignment, digits-only and
    // password apply to the single-line field below.
    if (c.Has(ControlStyle::MultiLine)) {
        auto* edit = new QPlainTextEdit(c.owner);
        edit->setPlainText(c.text);
        edit->setReadOnly(c.Has(ControlStyle::ReadOnly));
        // With the scroll style long lines run on and scroll sideways; without it they wrap at the
        // field's width.
        edit->setLineWrapMode(c.Has(ControlStyle::Scroll) ? QPlainTextEdit::NoWrap
                                                          : QPlainTextEdit::WidgetWidth);
        return edit;
    }
    auto* edit = new QLineEdit(c.text, c.owner);
    edit->setAlignment(c.align | Qt::AlignVCenter);
    edit->setReadOnly(c.Has(ControlStyle::ReadOnly));
    if (c.Has(ControlStyle::Number))
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if (c.Has(ControlStyle::Password)) {
        edit->setEchoMode(QLineEdit::Password);
        // Character 42 is the asterisk, shown in place of the style's own password character.
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42 }"));
    }
    return edit;
}

QWidget* CreateButton(const NewControl& c) {
    auto* button = new QPushButton(c.text, c.owner);
    // In a QDialog push buttons are auto-default, so Enter would press whichever has the focus.
    // Turning this off leaves Enter to the button with the default style.
    button->setAutoDefault(false);
    if (c.Has(ControlStyle::Default))
        button->setDefault(true);
    return button;
}

QWidget* CreateCheck(const NewControl& c) {
    auto* check = new QCheckBox(c.text, c.owner);
    check->setTristate(c.Has(ControlStyle::Tristate));
    return check;
}

// The template height of a combo box includes its drop-down list; the box itself is one row
// high (at least 12 dialog units), so the creator sets the height of rect.
QWidget* CreateCombo(const NewControl& c, const QFont& font, const DialogUnits& units, QRect& rect) {
    auto* combo = new QComboBox(c.owner);
    combo->setEditable(c.item.kind == ControlKind::ComboEdit);
    if (combo->isEditable())
        combo->setInsertPolicy(QComboBox::NoInsert);
    // The font is set before the size hint is read, since the row height follows from it. A
    // template height of 80 units is thus replaced by the hint or by 12 units, whichever is larger
    // in pixels.
    combo->setFont(font);
    rect.setHeight(std::max(combo->sizeHint().height(), units.ToPixelsY(12)));
    return combo;
}

QWidget* CreateList(const NewControl& c) {
    auto* list = new QListWidget(c.owner);
    if (c.Has(ControlStyle::MultiSelect))
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSortingEnabled(c.Has(ControlStyle::Sort));
    return list;
}

// Cells of a list view drawn with a line at their right and bottom edges.
class GridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cell is painted first, so that its background or selection does not cover the lines.
        // They lie on the last pixel column and row inside the cell, and neighbouring cells share
        // them.
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        const QRect& r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

QWidget* CreateListView(const NewControl& c) {
    auto* view = new QTreeWidget(c.owner);
    // A tree widget serves as a flat table here: no expand markers, and whole rows are selected.
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->header()->setStretchLastSection(false);
    if (c.Has(ControlStyle::GridLines))
        view->setItemDelegate(new GridLineDelegate(view));
    return view;
}

QWidget* CreateTree(const NewControl& c) {
    auto* tree = new QTreeWidget(c.owner);
    tree->setHeaderHidden(true);
    return tree;
}

QWidget* CreateTab(const NewControl& c) {
    // This is only the row of tabs, without pages: the window learns of a change through SelChange
    // and shows or hides the controls itself.
    auto* tabs = new QTabBar(c.owner);
    tabs->setExpanding(false);
    tabs->setDrawBase(true);
    return tabs;
}

QWidget* CreateProgress(const NewControl& c) {
    auto* bar = new QProgressBar(c.owner);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

QWidget* CreateDateTime(const NewControl& c) {
    auto* date = new QDateEdit(QDate::currentDate(), c.owner);
    date->setCalendarPopup(true);
    return date;
}

QWidget* CreateTimePicker(const NewControl& c) {
    return new QTimeEdit(QTime::currentTime(), c.owner);
}

// The frame's top line runs through the middle of the title.
QWidget* CreateGroupBox(const NewControl& c) {
    auto* group = new QGroupBox(c.text, c.owner);
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
        " padding: 0 2px; }"));
    return group;
}

QWidget* CreateEtchedLine(const NewControl& c) {
    auto* line = new QFrame(c.owner);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget* CreatePicture(const NewControl& c) {
    auto* picture = new QLabel(c.owner);
    if (c.Has(ControlStyle::Border | ControlStyle::Sunken))
        picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return picture;
}

} // namespace

// Radio buttons are exclusive by hand, so that "none checked" stays possible. A group runs from a
// control whose style starts a group to the next such control, whatever lies between: a radio
// button joins the group of the radio buttons before it unless its style starts a group, or a
// control of another kind started one after them (a label or a field between two choices of one
// group does not part them).
QWidget* ControlHost::CreateRadio(const ControlSpec& item, const QString& text) {
    const bool continuesGroup = !(item.style & ControlStyle::Group) && m_radioGroup;
    auto* radio = new QRadioButton(text, m_owner);
    // Otherwise Qt would make all radio buttons of the same parent exclusive, across the
    // template's groups.
    radio->setAutoExclusive(false);
    if (!continuesGroup) {
        m_radioGroup = new QButtonGroup(m_owner);
        m_radioGroup->setExclusive(false);
    }
    m_radioGroup->addButton(radio);
    // A click on a button that is already checked would uncheck it, as nothing is exclusive;
    // checking it again at the end prevents that. This is connected before Connect adds the
    // Clicked dispatch, and slots run in the order of connection, so a handler already sees the
    // group settled.
    QObject::connect(radio, &QRadioButton::clicked, radio, [radio, group = m_radioGroup]() {
        for (QAbstractButton* other : group->buttons())
            if (other != radio)
                other->setChecked(false);
        radio->setChecked(true);
    });
    return radio;
}

QWidget* ControlHost::CreateWidget(const ControlSpec& item, const QFont& baseFont) {
    Qt::Alignment align = Qt::AlignLeft;
    if (item.style & ControlStyle::Right)
        align = Qt::AlignRight;
    // Center wins when a control has both alignment styles.
    if (item.style & ControlStyle::Center)
        align = Qt::AlignHCenter;
    const NewControl control{
        item, QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())), align, m_owner};
    QRect rect = m_units.ToPixels(item.dlu);
    QWidget* widget = nullptr;
    switch (item.kind) {
    case ControlKind::Static:
        widget = CreateStatic(control);
        break;
    case ControlKind::Edit:
        widget = CreateEdit(control);
        break;
    case ControlKind::Button:
        widget = CreateButton(control);
        break;
    case ControlKind::Check:
        widget = CreateCheck(control);
        break;
    case ControlKind::Radio:
        widget = CreateRadio(item, control.text);
        break;
    case ControlKind::Combo:
    case ControlKind::ComboEdit:
        widget = CreateCombo(control, baseFont, m_units, rect);
        break;
    case ControlKind::List:
        widget = CreateList(control);
        break;
    case ControlKind::ListView:
        widget = CreateListView(control);
        break;
    case ControlKind::Tree:
        widget = CreateTree(control);
        break;
    case ControlKind::Tab:
        widget = CreateTab(control);
        break;
    case ControlKind::Progress:
        widget = CreateProgress(control);
        break;
    case ControlKind::DateTime:
        widget = CreateDateTime(control);
        break;
    case ControlKind::TimePicker:
        widget = CreateTimePicker(control);
        break;
    case ControlKind::GroupBox:
        widget = CreateGroupBox(control);
        break;
    case ControlKind::EtchedLine:
        widget = CreateEtchedLine(control);
        break;
    case ControlKind::Picture:
        widget = CreatePicture(control);
        break;
    case ControlKind::Grid:
        widget = new GridCtrl(m_owner);
        break;
    case ControlKind::Custom:
        widget = new QWidget(m_owner);
        break;
    }
    if (item.style & ControlStyle::Bold) {
        QFont bold(baseFont);
        bold.setBold(true);
        widget->setFont(bold);
    }
    // Must come after the switch, since CreateCombo may have changed the height of the rectangle.
    widget->setGeometry(rect);
    // For example: radio A, a label, radio B, an edit that starts a group, radio C. The label
    // changes nothing, so B joins A; the edit clears the pointer, so C opens a new group even
    // without the style.
    if (item.kind != ControlKind::Radio && (item.style & ControlStyle::Group))
        m_radioGroup = nullptr; // the radio buttons after it are another group
    return widget;
}

// Registers a widget made elsewhere, so that ids, tool tips and handlers work for it as for
// template controls.
void ControlHost::AddControl(int id, QWidget* widget) {
    Entry entry;
    entry.widget = widget;
    m_controls[id] = entry;
    widget->setProperty(kIdProperty, id);
    widget->installEventFilter(m_filter.get());
    Connect(id, widget);
}

// Chooses the signals by widget type. Kinds without a branch, such as labels or progress bars,
// send no signal from here; the filter still reports their focus loss. The owner is the context
// object, so the connections end with it.
void ControlHost::Connect(int id, QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // Emitted for a user's click and for click(), not for setChecked, so CheckDlgButton and
        // CheckRadioButton call no handler.
        QObject::connect(button, &QAbstractButton::clicked, m_owner,
                         [this, id]() { Dispatch(id, Notify::Clicked); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Also emitted when the program changes the text, so SetDlgItemText runs the Changed
        // handler if the new text differs.
        QObject::connect(edit, &QLineEdit::textChanged, m_owner,
                         [this, id]() { Dispatch(id, Notify::Changed); });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        QObject::connect(plain, &QPlainTextEdit::textChanged, m_owner,
                         [this, id]() { Dispatch(id, Notify::Changed); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QObject::connect(combo, &QComboBox::currentIndexChanged, m_owner,
                         [this, id]() { Dispatch(id, Notify::SelChange); });
        // Choosing a list entry in an editable combo box can change both index and text, so a
        // window may get SelChange as well as Changed.
        if (combo->isEditable())
            QObject::connect(combo, &QComboBox::editTextChanged, m_owner,
                             [this, id]() { Dispatch(id, Notify::Changed); });
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, m_owner,
                         [this, id]() { Dispatch(id, Notify::SelChange); });
        QObject::connect(list, &QListWidget::itemDoubleClicked, m_owner,
                         [this, id]() { Dispatch(id, Notify::DoubleClick); });
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        QObject::connect(tree, &QTreeWidget::itemSelectionChanged, m_owner,
                         [this, id]() { Dispatch(id, Notify::SelChange); });
        QObject::connect(tree, &QTreeWidget::itemDoubleClicked, m_owner,
                         [this, id]() { Dispatch(id, Notify::DoubleClick); });
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        QObject::connect(tabs, &QTabBar::currentChanged, m_owner,
                         [this, id]() { Dispatch(id, Notify::SelChange); });
    } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(widget)) {
        QObject::connect(dateTime, &QDateTimeEdit::dateTimeChanged, m_owner,
                         [this, id]() { Dispatch(id, Notify::SelChange); });
    }
}

void ControlHost::Dispatch(int id, Notify notify) {
    const auto found = m_handlers.find({id, notify});
    if (found != m_handlers.end()) {
        // Copy: the handler may rebind itself.
        const std::function<void()> handler = found->second;
        handler();
        return;
    }
    // Only push buttons count as commands here; a check box or radio button without a handler is
    // left alone.
    if (notify == Notify::Clicked && qobject_cast<QPushButton*>(GetDlgItem(id)))
        OnUnhandledCommand(id);
}

void ControlHost::OnUnhandledCommand(int) {}

// Runs a command by id whether or not a control with that id exists, and without looking at its
// enabled state. Whatever has no Clicked handler goes to OnUnhandledCommand, not just push buttons
// as in Dispatch.
void ControlHost::RunCommand(int id) {
    const auto found = m_handlers.find({id, Notify::Clicked});
    if (found != m_handlers.end()) {
        const std::function<void()> handler = found->second;
        handler();
        return;
    }
    OnUnhandledCommand(id);
}

const ControlHost::Entry* ControlHost::Find(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : &found->second;
}

QWidget* ControlHost::GetDlgItem(int id) const {
    const Entry* entry = Find(id);
    return entry ? entry->widget : nullptr;
}

std::vector<int> ControlHost::ControlIds() const {
    std::vector<int> ids;
    for (const auto& [id, entry] : m_controls)
        if (id >= 0)
            ids.push_back(id);
    return ids;
}

QString ControlHost::Msg(int messageNumber) const {
    return m_texts ? m_texts(messageNumber) : QString();
}

// The widget's type decides where the text goes. GetDlgItemText tests the same types, so a new
// kind of control with a text needs a branch in both.
void ControlHost::SetDlgItemText(int id, const QString& text) {
    QWidget* widget = GetDlgItem(id);
    if (!widget)
        return;
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        plain->setPlainText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A fixed list selects the entry equal to the text, ignoring case. Without a match
        // findText gives -1, which clears the selection.
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
    } else
        widget->setWindowTitle(text);
}

QString ControlHost::GetDlgItemText(int id) const {
    QWidget* widget = GetDlgItem(id);
    if (!widget)
        return {};
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return plain->toPlainText();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    return widget->windowTitle();
}

void ControlHost::SetDlgItemMsg(int id, int messageNumber) {
    auto found = m_controls.find(id);
    if (found == m_controls.end())
        return;
    // The number is kept so that ApplyTexts later fetches this message and not the one from the
    // template.
    found->second.textMsg = messageNumber;
    SetDlgItemText(id, Msg(messageNumber));
}

void ControlHost::SetDlgItemInt(int id, long long value) {
    SetDlgItemText(id, QString::number(value));
}

// Spaces around the number are ignored: " 42 " gives 42. An empty, non-numeric or too large text
// gives 0 with ok set to false, so a caller that must tell this from a real 0 has to pass ok.
long long ControlHost::GetDlgItemInt(int id, bool* ok) const {
    return GetDlgItemText(id).trimmed().toLongLong(ok);
}

// Fetches each numbered text again, for use when the lookup returns other texts than before. It
// overwrites what SetDlgItemText has put into such a control, while controls without a message
// number keep their text.
void ControlHost::ApplyTexts() {
    for (const auto& [id, entry] : m_controls)
        if (entry.textMsg >= 0)
            SetDlgItemText(id, Msg(entry.textMsg));
}

void ControlHost::EnableItem(int id, bool enable) {
    if (QWidget* widget = GetDlgItem(id))
        widget->setEnabled(enable);
}

bool ControlHost::IsItemEnabled(int id) const {
    QWidget* widget = GetDlgItem(id);
    // Also false while a parent is disabled, since Qt counts a child as disabled then.
    return widget && widget->isEnabled();
}

void ControlHost::ShowItem(int id, bool show) {
    if (QWidget* widget = GetDlgItem(id))
        widget->setVisible(show);
}

bool ControlHost::IsItemVisible(int id) const {
    QWidget* widget = GetDlgItem(id);
    // Tells whether the control itself is hidden, so the answer is right even before the window is
    // shown.
    return widget && !widget->isHidden();
}

void ControlHost::MoveItem(int id, const QRect& pixels) {
    if (QWidget* widget = GetDlgItem(id))
        widget->setGeometry(pixels);
}

QRect ControlHost::ItemRect(int id) const {
    QWidget* widget = GetDlgItem(id);
    return widget ? widget->geometry() : QRect();
}

// State is 0 unchecked, 1 checked, 2 partial. Qt numbers partial as 1 and checked as 2, so the
// values are mapped and must not be cast.
void ControlHost::CheckDlgButton(int id, int state) {
    if (auto* check = Item<QCheckBox>(id)) {
        check->setCheckState(state == 0 ? Qt::Unchecked : state == 2 ? Qt::PartiallyChecked : Qt::Checked);
    } else if (auto* button = Item<QAbstractButton>(id)) {
        // Checking a radio button this way does not clear the others of its group;
        // CheckRadioButton does that for a range of ids.
        button->setChecked(state != 0);
    }
}

int ControlHost::IsDlgButtonChecked(int id) const {
    if (auto* check = Item<QCheckBox>(id))
        return check->checkState() == Qt::Unchecked ? 0 : check->checkState() == Qt::Checked ? 1 : 2;
    if (auto* button = Item<QAbstractButton>(id))
        return button->isChecked() ? 1 : 0;
    return 0;
}

// Both ends are included, and ids without a button are skipped. With 10 to 12 and checkId 11, 10
// and 12 are cleared and 11 is checked; a checkId outside the range clears them all. Clearing
// works because the groups are not exclusive.
void ControlHost::CheckRadioButton(int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        if (auto* button = Item<QAbstractButton>(id))
            button->setChecked(id == checkId);
}

// Returns the first checked id, or 0 when none is checked, so a radio button with id 0 could not
// be told from none.
int ControlHost::GetCheckedRadioButton(int firstId, int lastId) const {
    for (int id = firstId; id <= lastId; ++id)
        if (auto* button = Item<QAbstractButton>(id); button && button->isChecked())
            return id;
    return 0;
}

// Replaces an earlier handler for the same id. The function must not be empty: Dispatch and
// RunCommand call what they find, and an empty std::function throws.
void ControlHost::OnCommand(int id, std::function<void()> handler) {
    m_handlers[{id, Notify::Clicked}] = std::move(handler);
}

void ControlHost::OnNotify(int id, Notify notify, std::function<void()> handler) {
    m_handlers[{id, notify}] = std::move(handler);
}

// A button is clicked as if by the user, so a check box toggles and a radio group updates before
// the handler runs; a disabled button ignores it. Other ids go straight to their Clicked handler.
void ControlHost::SendCommand(int id) {
    if (auto* button = Item<QAbstractButton>(id)) {
        if (button->isEnabled())
            button->click();
        return;
    }
    Dispatch(id, Notify::Clicked);
}

QString ControlHost::ToolTipFor(int id) const {
    // A tip from the window's own lookup comes before the template's message; an empty answer
    // falls through to it.
    if (m_tipLookup) {
        const QString tip = m_tipLookup(id);
        if (!tip.isEmpty())
            return tip;
    }
    const Entry* entry = Find(id);
    if (entry && entry->tipMsg >= 0)
        return Msg(entry->tipMsg);
    return {};
}

} // namespace platform::ui
