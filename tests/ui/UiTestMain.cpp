// One QApplication for every test of the program (offscreen).
#include "tests/support/QtApplicationEnvironment.h"

namespace {
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_ui"));
} // namespace
