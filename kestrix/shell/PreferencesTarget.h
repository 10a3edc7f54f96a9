#pragma once
// How the open windows follow the preferences once they are confirmed: a view that has more to
// take than its tooltips (the memory window's hex view takes the memory font, the totals view
// shows its totals again) implements PreferencesTarget; every other view of a window only turns
// its tooltips on or off.
#include <QFont>

class QWidget;

namespace kestrix::shell {

class KestrixSettings;

class PreferencesTarget {
public:
    virtual ~PreferencesTarget() = default;
    virtual void ApplyPreferences(bool toolTips, const QFont& memoryFont) = 0;
};

// The memory window's font as the settings describe it ([MemFont]): the one the window opens with.
QFont MemoryFont(const KestrixSettings& settings);

// Hands the preferences to every view inside the window.
void ApplyPreferences(QWidget* window, const KestrixSettings& settings);

} // namespace kestrix::shell
