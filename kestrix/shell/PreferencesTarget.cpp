/*
 * Carries confirmed preferences into an open window by walking its child widgets and giving each
 * the fullest update it supports. The font is worked out once, before the walk.
 */
#include "kestrix/shell/PreferencesTarget.h"

#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/windows/CKvMemDlg.h"
#include "platform/ui/ControlHost.h"

#include <QWidget>

namespace kestrix::shell {

QFont MemoryFont(const KestrixSettings& settings) {
    return CKvMemDlg::MemoryFont(settings);
}

void ApplyPreferences(QWidget* window, const KestrixSettings& settings) {
    if (!window)
        return;
    const bool toolTips = settings.toolTips == 1;
    const QFont memoryFont = MemoryFont(settings);
    // The search is recursive, so nested views are reached, but the window itself is not among
    // them.
    for (QWidget* view : window->findChildren<QWidget*>()) {
        if (auto* target = dynamic_cast<PreferencesTarget*>(view))
            target->ApplyPreferences(toolTips, memoryFont);
        else if (auto* host = dynamic_cast<platform::ui::ControlHost*>(view))
            host->EnableToolTips(toolTips);
    }
}

} // namespace kestrix::shell
