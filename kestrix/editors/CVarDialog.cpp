/*
 * Runs a dialog whose controls are bound directly to the source list, beside a private list of
 * working copies. Start-up only declares the copies; binding and loading the controls are separate
 * calls, in that order. On OK the copies go into the source first and the controls are stored
 * after them, so a control wins where both hold the same element. A refusal restores the source
 * variables that have copies and keeps the dialog open.
 */
#include "kestrix/editors/CVarDialog.h"

#include "kestrix/editors/CVarCheck.h"
#include "kestrix/editors/CVarCombo.h"
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/CVarRadio.h"

namespace kestrix::editors {

CVarDialog::CVarDialog(const platform::ui::DialogTemplate& tpl, CMemVarList& source,
                       const EditorContext& context, QWidget* parent)
    : Dialog(tpl, context.Lookup(), parent), m_source(source), m_context(context) {}

// The copy is independent of the source variable from here on. Adding an id twice appends a second
// copy.
int CVarDialog::AddVar(uint16_t id) {
    if (const CMemVar* var = FindMemVarById(m_source, id))
        m_work.Add(std::make_unique<CMemVar>(*var));
    return 0;
}

void CVarDialog::SetWorkValue(uint16_t id, int i, int32_t value) {
    CMemVar* var = FindMemVarById(m_work, id);
    if (var && i >= 0 && i < var->GetCount())
        var->SetValue(value, i);
}

void CVarDialog::CommitVars() {
    for (const auto& work : m_work)
        if (CMemVar* target = FindMemVarById(m_source, work->GetId()))
            target->CopyValues(*work, -1);
}

int CVarDialog::CommitAndStore() {
    // Snapshots are taken before CommitVars overwrites the source. They cover only variables with
    // a working copy, so an override of StoreControls should refuse before it stores anything
    // else.
    std::vector<std::unique_ptr<CMemVar>> before;
    for (const auto& work : m_work)
        if (const CMemVar* target = FindMemVarById(m_source, work->GetId()))
            before.push_back(std::make_unique<CMemVar>(*target));
    CommitVars();
    const int result = StoreControls();
    if (result != 0)
        for (const auto& old : before)
            if (CMemVar* target = FindMemVarById(m_source, old->GetId()))
                target->CopyValues(*old, -1);
    return result;
}

bool CVarDialog::OnInitDialog() {
    if (!Dialog::OnInitDialog())
        return false;
    InitVarList();
    return true;
}

void CVarDialog::OnOK() {
    if (CommitAndStore() != 0)
        return;
    EndDialog(platform::ui::IDOK);
}

int CVarDialog::StoreControls() {
    // All edits are checked before any control is stored, so a refusal in the last edit leaves no
    // earlier control half applied.
    if (ValidateControls() != 0)
        return 1;
    StoreBoundControls();
    return 0;
}

// Bound controls.

void CVarDialog::BindControls(std::span<const VarBinding> bindings, int amountDecimals) {
    // Destroys the earlier bindings, so pointers obtained from Bound are no longer usable after a
    // second call.
    m_bound.clear();
    for (const VarBinding& b : bindings) {
        // Null when the list lacks the id; the control is then bound as not valid. Otherwise the
        // binding keeps this pointer, so the variable must stay in the list while it is bound.
        CMemVar* var = FindMemVarById(m_source, b.varId);
        std::unique_ptr<CVarCtrl> ctrl;
        switch (b.kind) {
        case BindKind::Edit:
        case BindKind::Amount: {
            auto edit = std::make_unique<CVarEdit>();
            edit->Attach(*this, b.controlId, &m_context);
            edit->Init(*this, var, b.element, b.labelId,
                       b.kind == BindKind::Amount ? amountDecimals : b.decimals);
            ctrl = std::move(edit);
            break;
        }
        case BindKind::Check:
            ctrl = std::make_unique<CVarCheck>();
            ctrl->Attach(*this, b.controlId, &m_context);
            ctrl->Init(*this, var, b.element, b.labelId);
            break;
        case BindKind::ComboIndex:
        case BindKind::ComboData:
        case BindKind::ComboText: {
            auto combo = std::make_unique<CVarCombo>();
            combo->Attach(*this, b.controlId, &m_context);
            combo->Init(*this, var, b.element, b.kind == BindKind::ComboText, b.labelId, b.offset,
                        b.kind == BindKind::ComboData);
            ctrl = std::move(combo);
            break;
        }
        case BindKind::Radio: {
            auto radio = std::make_unique<CVarRadio>();
            radio->Attach(*this, b.controlId, &m_context);
            radio->Init(*this, var, b.element, b.controlId, b.count, b.labelId, b.offset);
            ctrl = std::move(radio);
            break;
        }
        }
        // Enables only valid bindings; those without a variable or element end up disabled by the
        // same call.
        ctrl->Enable(true);
        m_bound.push_back(std::move(ctrl));
    }
}

void CVarDialog::LoadControls() {
    for (const auto& ctrl : m_bound)
        ctrl->Load();
}

int CVarDialog::ValidateControls() {
    // Other kinds of control have no validation and are skipped. The refused edit has already
    // shown its message.
    for (const auto& ctrl : m_bound)
        if (auto* edit = dynamic_cast<CVarEdit*>(ctrl.get()); edit && edit->Validate() != 0)
            return 1;
    return 0;
}

void CVarDialog::StoreBoundControls() {
    // Results are ignored because a control that is not valid also returns 1.
    for (const auto& ctrl : m_bound)
        ctrl->Store();
}

// Returns the first match in table order, or null when no binding has the id.
CVarCtrl* CVarDialog::Bound(int controlId) const {
    for (const auto& ctrl : m_bound)
        if (ctrl->GetControlId() == controlId)
            return ctrl.get();
    return nullptr;
}

} // namespace kestrix::editors
