#pragma once
// One QApplication (offscreen) for every test of a program. Register it once in the program:
//   const auto* const environment =
//       ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment("test_x"));
#include <QApplication>
#include <gtest/gtest.h>
#include <string>

#include "platform/core/CheckedFormat.h"

namespace testsupport {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    // cNumericLocale: numbers are formatted in the C locale again once the application has set
    // the locale from the environment.
    explicit QtApplicationEnvironment(std::string name, bool cNumericLocale = false)
        : m_name(std::move(name)), m_cNumericLocale(cNumericLocale) {}

    void SetUp() override {
        m_argv[0] = m_name.data();
        if (!QApplication::instance())
            m_app = new QApplication(m_argc, m_argv);
        if (m_cNumericLocale)
            platform::UseCNumericLocale();
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    std::string m_name;
    bool m_cNumericLocale;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    QApplication* m_app = nullptr;
};

} // namespace testsupport
