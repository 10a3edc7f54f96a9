/*
 * Fills the fixture's variable list from a template file or from a type's default description, and
 * lets a test read, change and edit it. Args passes the list and the context by address, so an
 * editor works on the same m_list that Value and KeyType read afterwards. A test therefore loads
 * first, then sets single values, and only then opens an editor.
 */
#include "MiscEditorsTest.h"

#include "kestrix/model/CKvConfFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace misctest {

using namespace kestrix;

int MiscEditorsTest::LoadTemplate(const std::string& name) {
    CKvConfFile conf(m_context.baseFolder, 0);
    conf.SetMakerKeyCode(m_context.installation->makerCode);
    int type = 0;
    std::string path = editorstest::DataBase + "/Template/" + name;
    EXPECT_EQ(conf.OpenMemCfg(m_list, nullptr, type, editorstest::IdPath, path), 1) << name;
    return type;
}

void MiscEditorsTest::LoadType(int type) {
    CKvConfFile conf(m_context.baseFolder, 0);
    EXPECT_TRUE(conf.GetTypeCfg(m_list, nullptr, type, editorstest::IdPath, false)) << type;
}

editors::EditorArgs MiscEditorsTest::Args(int type, int pageKind, bool checksumFlag) {
    editors::EditorArgs args;
    args.list = &m_list;
    args.type = type;
    args.pageKind = pageKind;
    args.checksumFlag = checksumFlag;
    args.context = &m_context;
    return args;
}

// A missing variable fails the test but still returns -1, so the caller goes on without a null
// dereference.
int32_t MiscEditorsTest::Value(uint16_t id) const {
    const CMemVar* var = FindMemVarById(m_list, id);
    EXPECT_NE(var, nullptr) << id;
    return var ? var->GetValue(0) : -1;
}

void MiscEditorsTest::Set(uint16_t id, int32_t value) {
    ASSERT_TRUE(Has(id)) << id;
    SetVarValueById(m_list, id, value, 0);
}

int MiscEditorsTest::KeyType() {
    CKvConfFile conf(m_context.baseFolder, 0);
    conf.SetMakerKeyCode(m_context.installation->makerCode);
    int type = 0;
    conf.GetKeyType(m_list, type, nullptr);
    return type;
}

// Selecting everything first makes the keys replace the old content instead of adding to it.
void MiscEditorsTest::Type(QLineEdit* edit, const QString& keys) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

void MiscEditorsTest::Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is raised by
    // hand.
    emit combo->activated(index);
}

} // namespace misctest
