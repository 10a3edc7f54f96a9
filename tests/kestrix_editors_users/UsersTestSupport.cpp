/*
 * Fills a variable list from a template file or a type's description, reads and changes it by
 * variable id, and drives an editor's controls through Qt. A load has to come first, because the
 * id lookups fail the test on a variable the list lacks. The reading helpers then show what an
 * editor left in that list.
 */
#include "UsersTestSupport.h"

#include "kestrix/model/CKvConfFile.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

namespace editorstest {

using namespace kestrix;

void KeyEditorsTest::LoadTemplate(const std::string& name) {
    CKvConfFile conf(m_context.baseFolder, 0);
    int type = 0;
    std::string path = DataBase + "/Template/" + name;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(conf.OpenMemCfg(m_list, nullptr, type, IdPath, path), 1) << name;
}

void KeyEditorsTest::LoadType(int type) {
    CKvConfFile conf(m_context.baseFolder, 0);
    ASSERT_EQ(conf.GetTypeCfg(m_list, nullptr, type, IdPath, false), 1) << type;
}

void KeyEditorsTest::Set(uint16_t id, int32_t value) {
    CMemVar* var = FindMemVarById(m_list, id);
    ASSERT_NE(var, nullptr) << id;
    var->SetValue(value, 0);
}

int32_t KeyEditorsTest::Value(uint16_t id) const {
    const CMemVar* var = FindMemVarById(m_list, id);
    // ASSERT needs a void function, so a missing variable is reported here and -1 returned.
    EXPECT_NE(var, nullptr) << id;
    return var ? var->GetValue(0) : -1;
}

int32_t KeyEditorsTest::Max(uint16_t id) const {
    const CMemVar* var = FindMemVarById(m_list, id);
    EXPECT_NE(var, nullptr) << id;
    return var ? var->GetMax(0) : -1;
}

void KeyEditorsTest::Remove(uint16_t id) {
    size_t index = 0;
    ASSERT_NE(FindMemVarById(m_list, id, &index), nullptr) << id;
    m_list.RemoveAt(index);
}

void KeyEditorsTest::Type(editors::CVarPageDlg& dlg, int id, const QString& keys) {
    auto* edit = dlg.Item<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    // With everything selected, the first key replaces the old text, and the edit reacts to each
    // further key.
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

void KeyEditorsTest::Click(editors::CVarPageDlg& dlg, int id) {
    auto* button = dlg.Item<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

std::vector<QString> KeyEditorsTest::BoxTexts() const {
    std::vector<QString> texts;
    for (const auto& box : m_boxes.Boxes())
        texts.push_back(box.text);
    return texts;
}

std::string KeyEditorsTest::Dump() const {
    std::string dump;
    for (const auto& var : m_list) {
        dump += std::to_string(var->GetId()) + ":";
        // A variable 17 with one loaded element of text 5 and range 0 to 9 gives "17: 5[0,9,1]".
        for (int i = 0; i < var->GetCount(); ++i)
            dump += " " + var->GetString(i, false) + "[" + std::to_string(var->GetMin(i)) + "," +
                    std::to_string(var->GetMax(i)) + "," + std::to_string(var->IsLoaded(i)) + "]";
        dump += "\n";
    }
    return dump;
}

} // namespace editorstest
