/*
 * Registers the Qt application environment for the test program and fills the fixture's context
 * from the demo data: English texts, base folder, id file and installation values.
 */
#include "EditorsTestSupport.h"

#include "tests/support/QtApplicationEnvironment.h"

namespace editorstest {

namespace {
// Initialised at namespace scope, so the environment is registered before main starts the tests.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_editors", true));
} // namespace

kestrix::InstallationValues DemoInstallation() {
    kestrix::InstallationValues values;
    EXPECT_TRUE(kestrix::InstallationConfig::Load(DataBase, values).Ok());
    return values;
}

EditorsTest::EditorsTest()
    : m_context{m_messages, m_boxes, m_files, {}, 0, {}, 0, true, {}, {}, {}, {}, {}, {}, {}} {
    EXPECT_EQ(m_messages.LoadFromBase(DataBase, English), kestrix::MessageLoadResult::Ok);
    m_context.baseFolder = DataBase;
    m_context.idFile = IdPath;
    m_context.installation = DemoInstallation();
}

} // namespace editorstest
