#pragma once
// What the program's windows and dialogs share: the message table, the message boxes and the
// tooltip setting. Texts of the table are Windows-1252 bytes; Msg and FormatMsg turn them into
// widget texts.
#include "kestrix/model/MessageTable.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiText.h"

namespace kestrix::shell {

struct ShellContext {
    const MessageTable& messages;
    platform::ui::MessageBoxes& boxes;
    const int32_t& toolTips; // the ToolTips setting, read when a dialog opens

    platform::ui::TextLookup Texts() const {
        const MessageTable* table = &messages;
        return [table](int n) { return platform::ui::FromCp1252(table->Get(n)); };
    }
    QString Msg(int n) const { return platform::ui::FromCp1252(messages.Get(n)); }
    template <class... Args> QString FormatMsg(int n, const Args&... args) const {
        return platform::ui::FromCp1252(messages.Format(n, args...));
    }
    // Shows message n over the window with an exclamation mark.
    void Warn(QWidget* parent, const QString& text) const {
        boxes.MessageBox(parent, text, platform::ui::MB_ICONEXCLAMATION);
    }
};

} // namespace kestrix::shell
