#pragma once
// What the device link needs from whoever runs it: a status line and a progress bar. The link
// names its texts by message number (slots 0 to 28 of the program's message table) with their
// arguments; the host formats and shows them, on whatever thread it likes.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kestrix::link {

using LinkArgument = std::variant<int64_t, std::string>;

// Message numbers of the link's status texts.
enum class LinkMessage : int {
    InitLink = 5,
    WhoAreYou = 7,
    Timeout = 8,
    Identity = 9, // serial number (text), SW, Manuf, ER, DB
    Accepted = 11,
    Refused = 12,
    ReadingData = 13,
    Finish = 17,
};

class LinkHost {
public:
    virtual ~LinkHost() = default;
    // Shows message `message` of the link's texts, formatted with the arguments, on the status line.
    virtual void ShowStatus(int message, const std::vector<LinkArgument>& arguments) = 0;
    virtual void StepProgress(int steps) = 0;
};

} // namespace kestrix::link
