#pragma once
// What the template editors share: their frame and buttons; for the wide pages built on
// CVarPageDlg::BaseTemplate, labelled rows in columns, the title across the page with OK, Cancel
// and Save As at its bottom right, and the SECURITY box of PINs and access keys; and putting the
// caret back into an edit that failed.
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/VarBinding.h"
#include "kestrix/editors/types/KeySecurityLayout.h"
#include "platform/ui/DialogTemplate.h"

#include <QLineEdit>
#include <QSize>
#include <vector>

namespace kestrix::editors::pagelayout {

// The frame of an editor that lays out all its controls itself: the dialog's id and size, and the
// caption the key and card templates share.
inline platform::ui::DialogTemplate KeyCardTemplate(int dialogId, QSize dlu) {
    platform::ui::DialogTemplate t;
    t.id = dialogId;
    t.dlu = dlu;
    t.caption = "Key/Card Template";
    t.captionMsg = CVarPageDlg::MsgCaption;
    return t;
}

// The buttons on the row at y of a page width wide: Save As at the left (saveAsStyle), Cancel and
// the default OK (okText) at the right.
inline void AddSaveCancelOk(std::vector<platform::ui::ControlSpec>& controls, int width, int y,
                            const char* okText, uint32_t saveAsStyle = platform::ui::ControlStyle::None) {
    using K = platform::ui::ControlKind;
    controls.push_back({CVarPageDlg::IDC_SAVEAS, K::Button, QRect(7, y, 64, 14), "Save As...",
                        CVarPageDlg::MsgSaveAs, saveAsStyle});
    controls.push_back(
        {platform::ui::IDCANCEL, K::Button, QRect(width - 125, y, 56, 14), "Cancel", CVarPageDlg::MsgCancel});
    controls.push_back({platform::ui::IDOK, K::Button, QRect(width - 63, y, 56, 14), okText,
                        CVarPageDlg::MsgOk, platform::ui::ControlStyle::Default});
}

// A column of a group: where its labels and their controls stand, in dialog units.
struct Column {
    int labelX, labelW, controlX, controlW;
};

// A label and its control on the row at y. A combo box gets room for its drop-down list.
inline void AddRow(platform::ui::DialogTemplate& t, const Column& c, int y, int labelId, const char* label,
                   int labelMsg, int id, platform::ui::ControlKind kind, uint32_t style, int tip) {
    using K = platform::ui::ControlKind;
    t.controls.push_back({labelId, K::Static, QRect(c.labelX, y + 2, c.labelW, 8), label, labelMsg});
    t.controls.push_back(
        {id, kind, QRect(c.controlX, y, c.controlW, kind == K::Combo ? 80 : 12), "", -1, style, tip});
}

// The same with an edit.
inline void AddRow(platform::ui::DialogTemplate& t, const Column& c, int y, int labelId, const char* label,
                   int labelMsg, int id, uint32_t style, int tip) {
    AddRow(t, c, y, labelId, label, labelMsg, id, platform::ui::ControlKind::Edit, style, tip);
}

// Sizes the page to dlu: the title spans it, and OK, Cancel and Save As stand in a row at its
// bottom right.
inline void PlaceFrame(platform::ui::DialogTemplate& t, QSize dlu) {
    t.dlu = dlu;
    const int right = dlu.width();
    const int buttonsTop = dlu.height() - 22;
    for (platform::ui::ControlSpec& c : t.controls) {
        if (c.id == CVarPageDlg::IDC_TITLE)
            c.dlu.setWidth(right - 14);
        else if (c.id == platform::ui::IDOK)
            c.dlu = QRect(right - 79, buttonsTop, 72, 15);
        else if (c.id == platform::ui::IDCANCEL)
            c.dlu = QRect(right - 157, buttonsTop, 72, 15);
        else if (c.id == CVarPageDlg::IDC_SAVEAS)
            c.dlu = QRect(right - 235, buttonsTop, 72, 15);
    }
}

// Sizes a narrow page built on CVarPageDlg::BaseTemplate to dlu: OK, Cancel and Save As keep their
// places across and move down to the row at its bottom.
inline void PlaceButtonsAtBottom(platform::ui::DialogTemplate& t, QSize dlu) {
    t.dlu = dlu;
    for (platform::ui::ControlSpec& c : t.controls)
        if (c.id != CVarPageDlg::IDC_TITLE)
            c.dlu.moveTop(dlu.height() - 22);
}

// The SECURITY box at the top left: PIN 1, PIN 2, Access Key 1 and Access Key 2 under each other.
inline void AddSecurityBox(platform::ui::DialogTemplate& t) {
    using namespace keysecurity;
    constexpr uint32_t masked = platform::ui::ControlStyle::Number | platform::ui::ControlStyle::Password;
    const Column sec{13, 85, 100, 70};
    t.controls.push_back(
        {IDC_SECURITY, platform::ui::ControlKind::GroupBox, QRect(7, 25, 230, 75), "SECURITY", 550});
    AddRow(t, sec, 37, IDC_PIN1_LABEL, "&PIN 1:", 554, IDC_PIN1, masked, 266);
    AddRow(t, sec, 52, IDC_PIN2_LABEL, "PI&N 2:", 555, IDC_PIN2, masked, 267);
    AddRow(t, sec, 67, IDC_ACCESS1_LABEL, "&Access Key 1:", 556, IDC_ACCESS1, masked, 268);
    AddRow(t, sec, 82, IDC_ACCESS2_LABEL, "Access &Key 2:", 557, IDC_ACCESS2, masked, 269);
}

// The bindings of the SECURITY box, in the order they are validated.
inline std::vector<VarBinding> SecurityBoxBindings() {
    std::vector<VarBinding> b = keysecurity::SecurityBindings(false);
    b.erase(b.begin() + 4, b.end());
    return b;
}

// Puts the caret into an edit that failed a check, its text selected.
inline void FocusAndSelect(CVarEdit* edit) {
    if (QLineEdit* line = edit ? edit->Edit() : nullptr) {
        line->setFocus();
        line->selectAll();
    }
}

} // namespace kestrix::editors::pagelayout
