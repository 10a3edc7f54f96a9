#pragma once
// The showing of the messages the key memory model leaves on a configuration file.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/shell/ShellContext.h"

class QWidget;

namespace kestrix::shell {

// Shows every message the model left, one box each, and clears them.
void ShowModelMessages(const ShellContext& context, CKvConfFile& conf, QWidget* parent);

} // namespace kestrix::shell
