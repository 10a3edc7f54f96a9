/*
 * Copies values field by field between the program's settings and the editors' own set, giving a
 * context both a snapshot and a callback that writes changed values back into the same settings
 * object.
 */
#include "kestrix/shell/EditorSettingsBridge.h"

namespace kestrix::shell {

editors::EditorSettings EditorSettingsFrom(const KestrixSettings& settings) {
    editors::EditorSettings values;
    values.tmplTolvAid = {settings.tmplTolvAid1, settings.tmplTolvAid2, settings.tmplTolvAid3};
    values.accessMode = settings.accessMode;
    values.numOfMifareKey = settings.numOfMifareKey;
    values.userCode = settings.userCode;
    values.autoAuditDir = settings.autoAuditDir;
    values.autoAuditExt = settings.autoAuditExt;
    values.askUserCode = settings.askUserCode;
    values.portName = settings.driverName;
    return values;
}

// Fields not assigned here, such as the port name, keep their program values whatever the editor
// hands in.
void StoreEditorSettings(const editors::EditorSettings& values, KestrixSettings& settings) {
    settings.tmplTolvAid1 = values.tmplTolvAid[0];
    settings.tmplTolvAid2 = values.tmplTolvAid[1];
    settings.tmplTolvAid3 = values.tmplTolvAid[2];
    settings.accessMode = values.accessMode;
    settings.numOfMifareKey = values.numOfMifareKey;
    settings.userCode = values.userCode;
}

void FillEditorSettings(KestrixSettings& settings, editors::EditorContext& context) {
    context.settings = EditorSettingsFrom(settings);
    KestrixSettings* target = &settings;
    // The callback holds a bare pointer and does not itself refresh context.settings, which stays
    // the snapshot taken above.
    context.storeSettings = [target](const editors::EditorSettings& values) {
        StoreEditorSettings(values, *target);
    };
}

} // namespace kestrix::shell
