#pragma once
// A menu bar described as data: popups, commands by id (texts from message numbers, with the
// template text as fallback), separators, and the list of open windows.
#include <QString>
#include <vector>

namespace platform::ui {

struct MenuItem {
    enum class Kind { Command, Popup, Separator, WindowList };

    Kind kind = Kind::Command;
    int id = 0;       // command id
    int textMsg = -1; // message number of the text, or -1
    QString text;     // template text ("&Print...\tCtrl+P"), used without a message
    QString shortcut; // key sequence ("Ctrl+P"), empty for none
    bool checkable = false;
    std::vector<MenuItem> items; // popups

    static MenuItem Command(int id, int textMsg, const QString& text = {}, const QString& shortcut = {},
                            bool checkable = false) {
        MenuItem item;
        item.kind = Kind::Command;
        item.id = id;
        item.textMsg = textMsg;
        item.text = text;
        item.shortcut = shortcut;
        item.checkable = checkable;
        return item;
    }
    static MenuItem Popup(int textMsg, const QString& text, std::vector<MenuItem> items) {
        MenuItem item;
        item.kind = Kind::Popup;
        item.textMsg = textMsg;
        item.text = text;
        item.items = std::move(items);
        return item;
    }
    static MenuItem Separator() {
        MenuItem item;
        item.kind = Kind::Separator;
        return item;
    }
    // The entries that list the open windows (in a Window popup).
    static MenuItem WindowList() {
        MenuItem item;
        item.kind = Kind::WindowList;
        return item;
    }
};

using MenuBarSpec = std::vector<MenuItem>;

} // namespace platform::ui
