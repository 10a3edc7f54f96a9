#include "tools/progsim/NullModem.h"

#include <chrono>

namespace progsim {

NullModem::~NullModem() {
    Stop();
}

bool NullModem::Start() {
    Stop();
    if (!m_first.Open() || !m_second.Open())
        return false;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void NullModem::Stop() {
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    m_first.Close();
    m_second.Close();
}

void NullModem::Run() {
    uint8_t buffer[4096];
    while (m_running) {
        bool moved = false;
        if (const size_t n = m_first.Read(buffer, sizeof buffer, std::chrono::milliseconds(0)); n > 0) {
            m_second.Write(buffer, n);
            moved = true;
        }
        if (const size_t n = m_second.Read(buffer, sizeof buffer, std::chrono::milliseconds(0)); n > 0) {
            m_first.Write(buffer, n);
            moved = true;
        }
        if (!moved)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace progsim
