#pragma once
// Shared pieces of the tests of the key editors: a variable list of a type (from a shipped
// template or from the type's description), values by id, typing into edits and clicking
// controls as a user does.
#include "tests/kestrix_editors/EditorsTestSupport.h"

#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/model/CVarList.h"

#include <QString>
#include <string>

namespace editorstest {

class KeyEditorsTest : public EditorsTest {
protected:
    // The list of a shipped template ("User1.US1"); the test fails when it cannot be read.
    void LoadTemplate(const std::string& name);
    // The list a type's description gives, with its default values.
    void LoadType(int type);
    // Sets element 0 of a variable (fails when the list has none).
    void Set(uint16_t id, int32_t value);
    int32_t Value(uint16_t id) const;
    int32_t Max(uint16_t id) const;
    void Remove(uint16_t id);

    // What a user does: replaces the edit's text by typing; clicks a button or check box.
    static void Type(kestrix::editors::CVarPageDlg& dlg, int id, const QString& keys);
    static void Click(kestrix::editors::CVarPageDlg& dlg, int id);
    static bool Enabled(kestrix::editors::CVarPageDlg& dlg, int id) { return dlg.IsItemEnabled(id); }
    static bool Visible(kestrix::editors::CVarPageDlg& dlg, int id) { return dlg.IsItemVisible(id); }
    static bool Checked(kestrix::editors::CVarPageDlg& dlg, int id) {
        return dlg.IsDlgButtonChecked(id) == 1;
    }
    static QString Text(kestrix::editors::CVarPageDlg& dlg, int id) { return dlg.GetDlgItemText(id); }

    // The texts of the boxes shown so far.
    std::vector<QString> BoxTexts() const;
    // Every variable of the list with each element's text, range and loaded flag: equal dumps
    // mean the editor left the list as it was.
    std::string Dump() const;

    kestrix::CMemVarList m_list;
};

} // namespace editorstest
