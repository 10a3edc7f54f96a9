/*
 * Supplies the common ground of the audit key dialogs: a reduced frame, optional access to
 * variables, and the title and clock built from them. A derived dialog must call ShowAuditTitle
 * before it relies on SecondWording.
 */
#include "kestrix/editors/types/CAuditKeyDlg.h"

#include "platform/ui/UiText.h"

#include <cmath>

namespace kestrix::editors {

using namespace platform::ui;

namespace {

enum : int { MsgAlreadyRead = 853 };

} // namespace

CAuditKeyDlg::CAuditKeyDlg(const DialogTemplate& tpl, CMemVarList& list, const EditorContext& context,
                           QWidget* parent)
    : CVarPageDlg(tpl, list, AuditKeyType, 0, std::string(), ContentsPage, true, context, parent) {}

DialogTemplate CAuditKeyDlg::Frame(int dialogId, QSize dlu, QRect title, QRect close) {
    namespace S = ControlStyle;
    DialogTemplate t = BaseTemplate(dialogId);
    t.dlu = dlu;
    // Controls are matched by id, so their order in the base template does not matter. The hidden
    // buttons keep their size and are only moved to the close button's row.
    for (ControlSpec& c : t.controls) {
        if (c.id == IDC_TITLE) {
            c.dlu = title;
        } else if (c.id == IDOK || c.id == IDC_SAVEAS) {
            c.style = S::Hidden | S::Disabled;
            c.dlu.moveTo(title.left(), close.top());
        } else if (c.id == IDCANCEL) {
            c.dlu = close;
            c.textMsg = MsgOk;
        }
    }
    return t;
}

// A variable that exists but has no elements is treated like an absent one, which keeps
// GetValue(0) from being asked for an element that is not there.
std::optional<int32_t> CAuditKeyDlg::Value(uint16_t id) const {
    if (const CMemVar* var = FindMemVarById(m_source, id); var && var->GetCount() > 0)
        return var->GetValue(0);
    return std::nullopt;
}

int CAuditKeyDlg::MemorySizeK(int32_t pages) {
    if (pages == 0)
        return 64;
    // Adding 0.5 before floor rounds halves up: 8 pages are 0.5 and give 1, 7 pages give 0.
    return static_cast<int>(std::floor(pages * 64.0 / 1024.0 + 0.5));
}

bool CAuditKeyDlg::ShowAuditTitle() {
    m_secondWording = Value(VarAlreadyRead).value_or(0) != 0;
    QString title;
    if (m_secondWording) {
        title = m_context.Text(MsgAlreadyRead);
    } else {
        std::string typeTitle;
        if (!m_conf.GetTypeTitle(GetKeyType(), GetDeviceKind(), typeTitle)) {
            m_context.boxes.MessageBox(this, m_context.Text(MsgTypeNotValid), MB_OK);
            return false;
        }
        title = FromCp1252(typeTitle);
    }
    title = title.toUpper();
    // Without the page variable the title carries no size at all.
    if (const auto pages = Value(VarPages))
        title = QStringLiteral("%1 (%2K)").arg(title).arg(MemorySizeK(*pages));
    SetDlgItemText(IDC_TITLE, title);
    return true;
}

QString CAuditKeyDlg::ClockText() const {
    const auto part = [this](uint16_t id) { return static_cast<uint8_t>(Value(id).value_or(0)); };
    return QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", part(VarDay), part(VarMonth), part(VarYear),
                             part(VarHour), part(VarMinute), part(VarSecond));
}

} // namespace kestrix::editors
