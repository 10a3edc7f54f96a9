/*
 * Gathers the application's shared services and current settings into the one context object the
 * editors work with.
 */
#include "kestrix/shell/ProgramEditorContext.h"

#include "kestrix/shell/CKestrixApp.h"

namespace kestrix::shell {

editors::EditorContext ProgramEditorContext(CKestrixApp& app) {
    KestrixSettings& settings = app.Settings();
    // The values are matched by position, so their order must follow EditorContext. The lambda
    // holds a reference to the settings, which must therefore outlive the context.
    return editors::EditorContext{app.Messages(),
                                  app.Boxes(),
                                  app.Files(),
                                  settings.workDir,
                                  settings.permissions,
                                  app.Installation(),
                                  settings.dpp,
                                  settings.toolTips == 1,
                                  settings.idFile,
                                  [&settings] { return settings.masterVars != nullptr; },
                                  {},
                                  {}};
}

} // namespace kestrix::shell
