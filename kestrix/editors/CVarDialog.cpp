#include "kestrix/editors/CVarDialog.h"

namespace kestrix::editors {

CVarDialog::CVarDialog(const platform::ui::DialogTemplate& tpl, CMemVarList& source,
                       const EditorContext& context, QWidget* parent)
    : Dialog(tpl, context.Lookup(), parent), m_source(source), m_context(context) {}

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

} // namespace kestrix::editors
