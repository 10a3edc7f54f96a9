#include "kestrix/shell/ModelMessages.h"

#include "platform/ui/UiText.h"

namespace kestrix::shell {

void ShowModelMessages(const ShellContext& context, CKvConfFile& conf, QWidget* parent) {
    for (const ModelMessage& m : conf.TakeMessages())
        context.Warn(parent, m.number >= 0 ? context.Msg(m.number) : platform::ui::FromCp1252(m.text));
}

} // namespace kestrix::shell
