// The program's settings in an editor context: taken when the context is filled, and only the
// values a dialog may change come back.
#include "UsersTestSupport.h"
#include "kestrix/shell/EditorSettingsBridge.h"

using namespace kestrix;

using EditorSettingsBridge = editorstest::EditorsTest;

// The context gets its own copy of the settings, while storeSettings writes into the object given
// to FillEditorSettings. That object must therefore outlive any use of the callback.
TEST_F(EditorSettingsBridge, TheContextCarriesTheSettingsAndHandsTheChangeableOnesBack) {
    shell::KestrixSettings settings;
    settings.tmplTolvAid1 = "a.US1";
    settings.tmplTolvAid3 = "c.US1";
    settings.accessMode = 1;
    settings.numOfMifareKey = 5;
    settings.userCode = 0;
    settings.autoAuditDir = "/audits";
    settings.autoAuditExt = "AUD";
    settings.askUserCode = 1;
    settings.driverName = "/dev/pts/7";

    editors::EditorContext& context = m_context;
    shell::FillEditorSettings(settings, context);
    const editors::EditorSettings& s = context.settings;
    // The three separate template names become one array in the same order; the second was never
    // set and arrives as an empty string.
    EXPECT_EQ(s.tmplTolvAid, (std::array<std::string, 3>{"a.US1", "", "c.US1"}));
    EXPECT_EQ(s.accessMode, 1);
    EXPECT_EQ(s.numOfMifareKey, 5);
    EXPECT_EQ(s.userCode, 0);
    EXPECT_EQ(s.autoAuditDir, "/audits");
    EXPECT_EQ(s.autoAuditExt, "AUD");
    EXPECT_EQ(s.askUserCode, 1);
    EXPECT_EQ(s.portName, "/dev/pts/7");

    // Works on a copy, as a dialog would. The audit folder and the port are changed along with the
    // rest, to prove that these two are dropped on the way back.
    editors::EditorSettings changed = s;
    changed.tmplTolvAid[1] = "b.US2";
    changed.accessMode = 0;
    changed.numOfMifareKey = 2;
    changed.userCode = 1;
    changed.autoAuditDir = "/elsewhere";
    changed.portName = "COM2";
    context.storeSettings(changed);
    // Index 1 of the array returns to the second of the separate names.
    EXPECT_EQ(settings.tmplTolvAid2, "b.US2");
    EXPECT_EQ(settings.accessMode, 0);
    EXPECT_EQ(settings.numOfMifareKey, 2);
    EXPECT_EQ(settings.userCode, 1);
    EXPECT_EQ(settings.autoAuditDir, "/audits"); // read only
    EXPECT_EQ(settings.driverName, "/dev/pts/7");
}
