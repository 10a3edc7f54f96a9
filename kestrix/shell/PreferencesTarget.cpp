#include "kestrix/shell/PreferencesTarget.h"

#include "kestrix/shell/KestrixSettings.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/UiText.h"

#include <QWidget>
#include <algorithm>

namespace kestrix::shell {

QFont MemoryFont(const KestrixSettings& settings) {
    const MemFontDesc& desc = settings.memFont;
    QFont font(platform::ui::FromCp1252(desc.faceName));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (settings.memFontSize > 0)
        font.setPointSize(settings.memFontSize);
    // Weights run from 100 to 900 as in the settings file; 0 is the default weight.
    if (desc.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(desc.weight, 100, 900)));
    font.setItalic(desc.italic != 0);
    font.setUnderline(desc.underline != 0);
    return font;
}

void ApplyPreferences(QWidget* window, const KestrixSettings& settings) {
    if (!window)
        return;
    const bool toolTips = settings.toolTips == 1;
    const QFont memoryFont = MemoryFont(settings);
    for (QWidget* view : window->findChildren<QWidget*>()) {
        if (auto* target = dynamic_cast<PreferencesTarget*>(view))
            target->ApplyPreferences(toolTips, memoryFont);
        else if (auto* host = dynamic_cast<platform::ui::ControlHost*>(view))
            host->EnableToolTips(toolTips);
    }
}

} // namespace kestrix::shell
