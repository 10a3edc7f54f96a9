#pragma once
// The key robot of a programmer unit in robot mode: it puts the keys of its stack on the unit
// one after another and sorts each key it takes away into good or failed keys, driven by the
// unit's commands DB (a request: byte 1 set asks for the next key, or, while a key is on the
// unit, for its removal, byte 2 telling a good key) and DC (its two flags: a key is in place;
// the key has been taken away). A unit built in robot mode (UnitOptions::robot) has one.
#include "tools/progsim/Medium.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace progsim {

class KeyRobot {
public:
    struct Sorted {
        Medium medium;
        bool good = false;
        std::string name; // as stacked
    };

    // Takes over the unit's commands DB and DC (done by the unit built in robot mode).
    void Install(ProgrammerUnit& unit);
    void Stack(std::vector<Medium> keys);
    // One key with a name for the lists (the file it was made from).
    void Stack(Medium key, std::string name);
    // The keys taken away, in order, with the unit's verdict.
    std::vector<Sorted> Taken() const;
    size_t KeysLeft() const;
    // The name of the key the robot has put on the unit, while it is there.
    std::optional<std::string> KeyOnUnit() const;

private:
    struct State {
        std::mutex mutex;
        std::deque<std::pair<Medium, std::string>> stack;
        std::vector<Sorted> taken;
        bool keyOnUnit = false;
        std::string nameOnUnit;
        uint8_t first = 0;
        uint8_t second = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace progsim
