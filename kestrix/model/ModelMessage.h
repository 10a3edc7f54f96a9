#pragma once
// A message the model leaves for its caller to show: either a message-table number or one of
// the fixed English diagnostics ("Function\nError: text"). Model code never shows a window.
#include <string>

namespace kestrix {

struct ModelMessage {
    int number = -1;  // message-table number, or -1 when the text is the message
    std::string text; // the fixed diagnostic text (empty with a number)

    static ModelMessage Number(int n) { return ModelMessage{n, {}}; }
    static ModelMessage Text(std::string t) { return ModelMessage{-1, std::move(t)}; }
};

} // namespace kestrix
