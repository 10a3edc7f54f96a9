#pragma once
// A dialog or form described as data: its size and its controls in dialog units, each control
// with its id, kind, template text (or the number of the message that gives the text) and style.
#include "platform/core/MessageBoxCodes.h"

#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

// The standard button ids (IDOK, IDCANCEL, ...) are the message-box answers; the box types
// (MB_*) come with them.
using namespace platform::msgbox;

// Id of static texts that are never addressed.
constexpr int IDC_STATIC = -1;

enum class ControlKind {
    Static,     // text label
    Edit,       // one-line (or, with MultiLine, multi-line) edit
    Button,     // push button
    Check,      // check box (Tristate for three states)
    Radio,      // radio button; consecutive radios form one group unless Group starts a new one
    Combo,      // drop-down list (fixed items)
    ComboEdit,  // drop-down with an editable text
    List,       // list box
    ListView,   // list control in report view (columns, full-row select)
    Tree,       // tree view
    Tab,        // tab bar
    Progress,   // progress bar
    DateTime,   // date-time picker (date)
    TimePicker, // date-time picker (time)
    GroupBox,   // titled frame
    EtchedLine, // etched horizontal line
    Picture,    // picture (image set at run time)
    Grid,       // the grid control
    Custom,     // an empty placeholder widget for the window to fill
};

// Style flags; combine with |.
namespace ControlStyle {
constexpr uint32_t None = 0;
constexpr uint32_t ReadOnly = 1u << 0;
constexpr uint32_t Number = 1u << 1;       // digits only
constexpr uint32_t Right = 1u << 2;        // right-aligned text
constexpr uint32_t Center = 1u << 3;       // centred text
constexpr uint32_t Password = 1u << 4;     // shows '*'
constexpr uint32_t MultiLine = 1u << 5;    // multi-line edit
constexpr uint32_t Hidden = 1u << 6;       // not visible at start
constexpr uint32_t Disabled = 1u << 7;     // disabled at start
constexpr uint32_t Sunken = 1u << 8;       // sunken frame (statics)
constexpr uint32_t Default = 1u << 9;      // default push button
constexpr uint32_t Group = 1u << 10;       // starts a new radio group
constexpr uint32_t Tristate = 1u << 11;    // three-state check box
constexpr uint32_t MultiSelect = 1u << 12; // extended selection in list boxes
constexpr uint32_t Sort = 1u << 13;        // sorted list or combo
constexpr uint32_t Scroll = 1u << 14;      // scroll bars on multi-line edits
constexpr uint32_t NoHideSel = 1u << 15;   // keep the selection shown without focus
constexpr uint32_t Bold = 1u << 16;        // bold font
constexpr uint32_t Border = 1u << 17;      // plain frame (statics, pictures)
constexpr uint32_t GridLines = 1u << 18;   // lines between the rows and columns of a list view
} // namespace ControlStyle

struct ControlSpec {
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::Static;
    QRect dlu;             // x, y, width, height in dialog units
    std::string text = {}; // template text (UTF-8), used when textMsg is negative
    int textMsg = -1;      // message number of the text, or -1
    uint32_t style = ControlStyle::None;
    int tipMsg = -1; // message number of the tool tip, or -1
};

struct DialogTemplate {
    int id = 0;          // resource id (informational)
    QSize dlu;           // client size in dialog units
    std::string caption; // template caption (UTF-8), used when captionMsg is negative
    int captionMsg = -1;
    std::vector<ControlSpec> controls;
};

} // namespace platform::ui
