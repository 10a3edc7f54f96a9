#pragma once
// Texts by number for the windows under test: a number missing from the table gives no text.
#include "platform/ui/UiText.h"

#include <QString>
#include <map>

struct TextTable {
    std::map<int, QString> table;
    platform::ui::TextLookup Lookup() {
        return [this](int n) {
            auto it = table.find(n);
            return it == table.end() ? QString() : it->second;
        };
    }
};
