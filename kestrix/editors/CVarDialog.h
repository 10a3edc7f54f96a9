#pragma once
// A modal dialog over a caller's variable list, edited in place. Variables that the dialog only
// works on until OK (declared by InitVarList) live as copies in a working list and are copied
// back into the list by CommitVars. OK commits, then stores the controls, and closes only when
// that was accepted.
#include "kestrix/editors/CVarCtrl.h"
#include "kestrix/editors/EditorContext.h"
#include "kestrix/editors/VarBinding.h"
#include "kestrix/model/CVarList.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <span>
#include <vector>

namespace kestrix::editors {

class CVarDialog : public platform::ui::Dialog {
    Q_OBJECT
public:
    CVarDialog(const platform::ui::DialogTemplate& tpl, CMemVarList& source, const EditorContext& context,
               QWidget* parent = nullptr);

    // Copies the source variable with the id to the end of the working list; 0 (also when the
    // list has no such variable).
    int AddVar(uint16_t id);
    // Sets element i of the working copy (limited to its range) when both exist.
    void SetWorkValue(uint16_t id, int i, int32_t value);
    // Every working copy gives all its element values to the source variable of the same id.
    void CommitVars();

    // Bound controls. BindControls attaches and binds the table's controls to the source list
    // (again when called again; amounts get amountDecimals); LoadControls shows the values;
    // ValidateControls checks every bound edit in table order and stops at the first refused;
    // StoreBoundControls stores them all.
    void BindControls(std::span<const VarBinding> bindings, int amountDecimals);
    void LoadControls();
    int ValidateControls();
    void StoreBoundControls();
    CVarCtrl* Bound(int controlId) const;
    template <class T> T* Bound(int controlId) const { return dynamic_cast<T*>(Bound(controlId)); }

    CMemVarList& GetSource() const { return m_source; }
    const CMemVarList& GetWorkList() const { return m_work; }
    // The working copies, for a secondary dialog that edits them in place.
    CMemVarList& WorkList() { return m_work; }
    const EditorContext& Context() const { return m_context; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    // Declares the working copies (AddVar); none in the base.
    virtual void InitVarList() {}
    // Moves the controls into the variables: 0 when everything was accepted and stored, else the
    // dialog stays open. The base validates every bound edit, then stores every bound control.
    virtual int StoreControls();
    // CommitVars, then StoreControls. When the controls are refused the values committed are
    // taken back, so that a Cancel afterwards leaves the caller's list as it was.
    int CommitAndStore();

    CMemVarList& m_source;
    const EditorContext& m_context;

private:
    CMemVarList m_work;
    std::vector<std::unique_ptr<CVarCtrl>> m_bound;
};

} // namespace kestrix::editors
