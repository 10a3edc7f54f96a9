#pragma once
// Plain data of millions of items (the rows of a large result) destroyed on a thread of its own:
// giving its memory back to the system takes time in proportion to its size, which a window's
// thread must not spend. The caller's part is a move. Only plain data goes there: objects bound
// to a thread (Qt objects) are destroyed on their own thread as ever.
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {
void DestroyInBackground(std::shared_ptr<void> owned);
} // namespace detail

// Takes the value (moved from: it is left as a moved-from object is) and destroys it on the
// background thread, after what was given before; here and now when no thread can start.
template <class T> void DestroyInBackground(T&& value) {
    static_assert(!std::is_lvalue_reference_v<T>, "the value is given with std::move");
    detail::DestroyInBackground(std::make_shared<std::remove_cv_t<T>>(std::move(value)));
}

// Waits until everything given so far has been destroyed (before memory is measured, say).
void WaitForBackgroundDestruction();

} // namespace platform
