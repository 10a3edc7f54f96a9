#pragma once
// Calls from a worker thread (std::thread) into the GUI thread. Call blocks the worker until the
// function has run on the GUI thread (so the function may use the worker's locals); Post
// returns at once. Called on the GUI thread, Call runs the function directly.
// The GUI thread must keep processing events (e.g. sit in a modal dialog) while a worker
// waits in Call; it must not wait for (join) that worker meanwhile.
#include <functional>

namespace platform::ui {

class GuiBridge {
public:
    static void Call(const std::function<void()>& function);
    static void Post(std::function<void()> function);
    static bool OnGuiThread();
};

} // namespace platform::ui
