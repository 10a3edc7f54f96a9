/*
 * Sets SIGXFSZ to ignored for the whole process, not one thread.
 */
#include "platform/core/FileSizeSignal.h"

#include <csignal>

namespace platform {

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
