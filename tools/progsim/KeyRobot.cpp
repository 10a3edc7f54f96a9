/*
 * Plays the robot through two command handlers that work on one State shared with the KeyRobot
 * object. A key moves from the stack to the unit and then to the taken list, one step for each DB
 * request, while DC reports the flags. Each access to the State holds its mutex.
 */
#include "tools/progsim/KeyRobot.h"

namespace progsim {

void KeyRobot::Install(ProgrammerUnit& unit) {
    // The handlers hold the state by shared pointer, so it stays alive even if the KeyRobot object
    // goes first.
    std::shared_ptr<State> state = m_state;
    unit.SetCommandHandler(0xDB, [state](ProgrammerUnit& u, const uint8_t* p, size_t length) {
        if (length < 4)
            return std::vector<CommandReply>{{0, {}}};
        const uint8_t request = p[2];
        const uint8_t good = p[3];
        std::lock_guard lock(state->mutex);
        if (request == 0) {
            // The unit acknowledges what it saw: both flags go back to rest.
            state->first = 0;
            state->second = 0;
        } else if (state->keyOnUnit) {
            // The medium is copied before it is removed, so the list keeps it as the unit left it.
            // If it is already gone, nothing is listed but the flag is still set.
            std::optional<Medium> medium = u.CurrentMedium();
            u.RemoveMedium();
            state->keyOnUnit = false;
            if (medium)
                state->taken.push_back({*medium, good != 0, state->nameOnUnit});
            state->second = 1;
        } else if (!state->stack.empty()) {
            u.PresentMedium(std::move(state->stack.front().first));
            state->nameOnUnit = std::move(state->stack.front().second);
            state->stack.pop_front();
            state->keyOnUnit = true;
            state->first = 1;
        }
        return std::vector<CommandReply>{{1, {}}};
    });
    unit.SetCommandHandler(0xDC, [state](ProgrammerUnit&, const uint8_t*, size_t) {
        std::lock_guard lock(state->mutex);
        return std::vector<CommandReply>{{1, {state->first, state->second}}};
    });
}

void KeyRobot::Stack(std::vector<Medium> keys) {
    std::lock_guard lock(m_state->mutex);
    for (Medium& m : keys)
        m_state->stack.emplace_back(std::move(m), std::string());
}

void KeyRobot::Stack(Medium key, std::string name) {
    std::lock_guard lock(m_state->mutex);
    m_state->stack.emplace_back(std::move(key), std::move(name));
}

std::vector<KeyRobot::Sorted> KeyRobot::Taken() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->taken;
}

// The key on the unit has already left the stack and is not counted.
size_t KeyRobot::KeysLeft() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stack.size();
}

std::optional<std::string> KeyRobot::KeyOnUnit() const {
    std::lock_guard lock(m_state->mutex);
    // A key stacked without a name gives an empty string, which differs from nullopt for no key.
    return m_state->keyOnUnit ? std::optional<std::string>(m_state->nameOnUnit) : std::nullopt;
}

} // namespace progsim
