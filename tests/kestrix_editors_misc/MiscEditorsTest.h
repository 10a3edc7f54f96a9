#pragma once
// Shared pieces of the tests of the audit, survey, maker-key, currency, price-list and
// key-reader editors: configurations loaded from the shipped templates or made from a type's
// description, editor arguments over them, typing and choosing as the user does.
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/model/CVarList.h"
#include "tests/kestrix_editors/EditorsTestSupport.h"

#include <QString>
#include <string>

class QComboBox;
class QLineEdit;

namespace misctest {

class MiscEditorsTest : public editorstest::EditorsTest {
protected:
    // Loads a shipped template ("Template/<name>") into the list; returns its type.
    int LoadTemplate(const std::string& name);
    // The default configuration of a type, from its description.
    void LoadType(int type);
    kestrix::editors::EditorArgs Args(int type, int pageKind = 0, bool checksumFlag = true);

    int32_t Value(uint16_t id) const;
    void Set(uint16_t id, int32_t value);
    bool Has(uint16_t id) const { return kestrix::FindMemVarById(m_list, id) != nullptr; }
    int KeyType();

    static void Type(QLineEdit* edit, const QString& keys);
    // Selects an item as the user does (the selection-change handlers run).
    static void Choose(QComboBox* combo, int index);

    kestrix::CMemVarList m_list;
};

} // namespace misctest
