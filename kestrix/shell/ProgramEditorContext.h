#pragma once
// The context that the program's editors and the dialogs built on them get: the program's
// texts, boxes, file dialogs, installation values and the settings they read.
#include "kestrix/editors/EditorContext.h"

namespace kestrix::shell {

class CKestrixApp;

// The context reads the settings when it is made, except the master key's presence, which it
// asks the application each time.
editors::EditorContext ProgramEditorContext(CKestrixApp& app);

} // namespace kestrix::shell
