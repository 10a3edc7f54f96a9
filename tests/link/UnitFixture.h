/*
 * Puts a simulated programmer and the link code in one test process, joined by a terminal path,
 * and records what the link tells its host. StartUnit comes first: it starts the unit, opens and
 * configures the port on the unit's path, and fills in the job and link that later commands share.
 * Connect then does link start and Who Are You, after which commands can be sent. TearDown closes
 * the port before it stops the unit.
 */
#pragma once
// The link's procedures against the simulated unit over a pseudo-terminal.
#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpLink.h"
#include "kestrix/link/DeviceCommands.h"
#include "platform/core/SteadyClock.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class RecordingHost : public kestrix::link::LinkHost {
public:
    void ShowStatus(int message, const std::vector<kestrix::link::LinkArgument>& arguments) override {
        messages.push_back(message);
        // Keeps just the latest arguments for each message number, while messages keeps the full
        // sequence that Count searches.
        lastArguments[message] = arguments;
    }
    void StepProgress(int steps) override { progress += steps; }
    int Count(int message) const {
        int n = 0;
        for (int m : messages)
            n += m == message;
        return n;
    }

    std::vector<int> messages;
    std::map<int, std::vector<kestrix::link::LinkArgument>> lastArguments;
    int progress = 0;
};

class UnitTest : public ::testing::Test {
protected:
    // The demo installation's initial security and pass code.
    static constexpr uint16_t kInitialCode = 0x6D2B;

    // Leaves m_port as it was. A test that calls this itself must zero m_port or start another
    // unit afterwards, or the framework's own call closes the same port a second time.
    void TearDown() override {
        if (m_port)
            kestrix::link::ComClose(m_port);
        if (m_unit)
            m_unit->Stop();
        platform::SetTimeScale(1.0);
    }

    void StartUnit(progsim::UnitOptions options = {}, double timeScale = 0.1) {
        platform::SetTimeScale(timeScale);
        options.securityCode = options.passCode = kInitialCode;
        m_unit = std::make_unique<progsim::ProgrammerUnit>(options);
        progsim::Medium medium;
        medium.memory.assign(1024, 0x00);
        m_unit->PresentMedium(medium);
        // A failed ASSERT leaves StartUnit, not the test that called it.
        ASSERT_TRUE(m_unit->Start());
        using namespace kestrix::link;
        m_port = ComOpen(m_unit->TerminalPath(), 16400, 16400);
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(ComConfigure(m_port, 2400, 'N', 8, 1, 0));
        ComSetTurnaround(m_port, 10);
        DdcmpJobSetDefaults(m_job, m_unit->TerminalPath(), kInitialCode, 0, &m_host, &m_stop);
        ASSERT_TRUE(DdcmpLinkAllocate(m_link));
    }

    // Link start and Who Are You; returns the Who Are You status.
    uint8_t Connect() {
        using namespace kestrix::link;
        EXPECT_EQ(DdcmpLinkStart(m_port, m_job, m_link), kResultOk);
        m_link.R = 1;
        m_link.N = 1;
        uint8_t status = 9;
        EXPECT_EQ(DdcmpWhoAreYou(m_port, m_job, m_link, status), kResultOk);
        return status;
    }

    // The unit answers before it has read what the program sent last (an ACK): wait until it has.
    bool WaitForUnit(const std::function<bool(const progsim::UnitCounters&)>& done) const {
        // The limit only ends a hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Measured on the real clock, so the scale given to StartUnit does not shorten these 30
        // seconds.
        while (std::chrono::steady_clock::now() < giveUp) {
            if (done(m_unit->Counters()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::vector<uint8_t> Memory() const { return m_unit->CurrentMedium()->memory; }

    std::unique_ptr<progsim::ProgrammerUnit> m_unit;
    RecordingHost m_host;
    std::atomic<int> m_stop{0};
    kestrix::link::DdcmpJob m_job;
    kestrix::link::DdcmpLink m_link;
    uint8_t m_port = 0;
};
