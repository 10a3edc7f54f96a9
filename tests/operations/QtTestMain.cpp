// One QApplication for the window tests (offscreen).
#include "tests/support/QtApplicationEnvironment.h"

namespace {
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_operations_dialog", /*cNumericLocale=*/true));
} // namespace

#if defined(__SANITIZE_THREAD__)
// Qt's own thread pool (image work of the offscreen backing store) hands memory between its
// threads through futex-based locks that the sanitizer cannot see in the uninstrumented library.
// Calls made from inside Qt are therefore not checked; every access made by this program's own
// (instrumented) code, the worker's and the window's, still is, and the first race ends the run.
extern "C" const char* __tsan_default_options() {
    return "halt_on_error=1:ignore_noninstrumented_modules=1";
}
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\n";
}
#endif
