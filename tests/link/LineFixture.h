#pragma once
// A pseudo-terminal whose far end the test drives byte by byte, with the near end opened as a
// port of the device link.
#include "kestrix/link/ComPort.h"
#include "platform/core/SteadyClock.h"
#include "tools/progsim/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <vector>

class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetTimeScale(0.05);
        ASSERT_TRUE(m_far.Open());
        m_port = kestrix::link::ComOpen(m_far.Path(), 16400, 16400);
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(kestrix::link::ComConfigure(m_port, 2400, 'N', 8, 1, 0));
    }
    void TearDown() override {
        kestrix::link::ComClose(m_port);
        platform::SetTimeScale(1.0);
    }
    void Send(const std::vector<uint8_t>& bytes) { m_far.Write(bytes.data(), bytes.size()); }

    progsim::PseudoTerminal m_far;
    uint8_t m_port = 0;
};
