#pragma once
// The settings an editor context carries: taken from the program's settings when the context is
// built, and written back into them (in memory; the settings files are written at exit) when a
// dialog hands back changed ones.
#include "kestrix/editors/EditorContext.h"
#include "kestrix/shell/KestrixSettings.h"

namespace kestrix::shell {

editors::EditorSettings EditorSettingsFrom(const KestrixSettings& settings);
// Takes back the values a dialog may change: the card applications' templates, the access mode,
// the number of cards and the user-code choice.
void StoreEditorSettings(const editors::EditorSettings& values, KestrixSettings& settings);
// Fills the context's settings from the program's and points its write-back at them; the settings
// object must outlive the context.
void FillEditorSettings(KestrixSettings& settings, editors::EditorContext& context);

} // namespace kestrix::shell
