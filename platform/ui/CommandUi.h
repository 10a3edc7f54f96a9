#pragma once
// Command routing: the state a command shows in menus and toolbars, and the interface of the
// windows that handle commands.
#include <QString>
#include <optional>

namespace platform::ui {

struct CommandUi {
    int id = 0;
    bool enabled = false;
    bool checked = false;
    std::optional<QString> text; // replaces the entry's text when set

    void Enable(bool enable = true) { enabled = enable; }
    void SetCheck(bool check = true) { checked = check; }
    void SetText(const QString& newText) { text = newText; }
};

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // Runs the command; false when this target does not handle it.
    virtual bool OnCommand(int /*id*/) { return false; }
    // Sets the command's state; false when this target does not handle the command. A target
    // that handles a command in OnCommand must answer for it here too.
    virtual bool OnUpdateCommand(CommandUi& /*ui*/) { return false; }
};

} // namespace platform::ui
