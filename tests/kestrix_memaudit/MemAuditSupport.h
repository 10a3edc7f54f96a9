#pragma once
// The program on a working folder with the simulated programmer unit on its port, and the
// audit keys the tests present to it.
#include <QCoreApplication>
#include <QTest>
#include <array>
#include <ctime>
#include <memory>
#include <string>

#include "kestrix/model/InstallationConfig.h"
#include "platform/core/SteadyClock.h"
#include "tests/kestrix_shell/KestrixShellSupport.h"
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/ProgrammerUnit.h"

namespace memaudittest {

// An audit key of the user code holding the text.
inline progsim::Medium AuditKey(uint16_t userCode, const std::string& text) {
    std::array<uint8_t, 64> header{};
    header[0x0C] = 0x55;
    header[0x0D] = 0xAA; // the audit key's marker
    header[0x34] = static_cast<uint8_t>(userCode >> 8);
    header[0x35] = static_cast<uint8_t>(userCode); // the user code
    std::tm clock{};
    clock.tm_year = 124;
    clock.tm_mon = 4;
    clock.tm_mday = 17;
    clock.tm_hour = 10;
    clock.tm_min = 35;
    clock.tm_sec = 22;
    return progsim::MakeAuditKey(header, clock, text);
}

// A working folder whose port is the simulated unit's; extra settings go into Kestrix.ini.
class UnitOnPort {
public:
    explicit UnitOnPort(const std::string& extraSettings = {}) {
        kestrix::InstallationValues installation;
        kestrix::InstallationConfig::Load(m_work.Path(), installation);
        platform::SetTimeScale(0.5);
        progsim::UnitOptions options;
        options.securityCode = options.passCode = installation.linkCode;
        m_unit = std::make_unique<progsim::ProgrammerUnit>(options);
        m_started = m_unit->Start();
        m_work.Write("Kestrix.ini", "[Settings]\r\nDriverName=" + m_unit->TerminalPath() +
                                        "\r\n[Config]\r\nAuditHistDir=" + m_work.File("AuditHist") + "\r\n" +
                                        extraSettings);
    }
    ~UnitOnPort() {
        m_unit->Stop();
        platform::SetTimeScale(1.0);
    }
    bool Started() const { return m_started; }
    progsim::ProgrammerUnit& Unit() { return *m_unit; }
    kshelltest::WorkFolder& Work() { return m_work; }

private:
    kshelltest::WorkFolder m_work;
    std::unique_ptr<progsim::ProgrammerUnit> m_unit;
    bool m_started = false;
};

// Historical audit files are named to the second: the next reading waits for a new one.
inline void NextSecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now)
        QTest::qWait(20);
}

} // namespace memaudittest
