#pragma once
// The showing of the messages the key memory model leaves on a configuration file.
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/shell/ShellContext.h"

#include <QString>

class QWidget;

namespace kestrix::shell {

// Shows every message the model left, one box each, and clears them.
void ShowModelMessages(const ShellContext& context, CKvConfFile& conf, QWidget* parent);

// The file, the variables it lacks and the values that do not fit, one item a line.
QString DescribeConfigDamage(const ConfigDamage& damage);

// After a configuration file opened: true when it was whole, or when the operator, told what it
// lacks, chooses to go on with it (Yes; No is the default button).
bool AcceptConfigDamage(const ShellContext& context, const CKvConfFile& conf, QWidget* parent);

} // namespace kestrix::shell
