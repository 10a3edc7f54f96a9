#pragma once
// The message boxes shown on screen.
#include "platform/ui/MessageBoxes.h"

namespace platform::ui {

class QtMessageBoxes : public MessageBoxes {
public:
    using MessageBoxes::MessageBox;
    int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) override;
};

} // namespace platform::ui
