#include "kestrix/shell/SettingsServices.h"

namespace kestrix::shell {

void SettingsServices::CopySettingsOut(operations::WorkerSettings& settings) {
    m_calls.Call([&] { m_settings.CopyToWorker(settings); });
}

void SettingsServices::CopySettingsIn(const operations::WorkerSettings& settings) {
    m_calls.Call([&] { m_settings.CopyFromWorker(settings); });
}

void SettingsServices::SaveSettings() {
    m_calls.Call([&] { m_settings.SaveSettings(); });
}

void SettingsServices::ShowTotals() {
    m_calls.Call([&] {
        if (showTotals)
            showTotals();
    });
}

void SettingsServices::AddOperation(const std::string& date, int32_t type, uint16_t userCode, uint8_t kind,
                                    uint16_t amount) {
    m_calls.Call([&] {
        if (addOperation)
            addOperation(date, type, userCode, kind, amount);
    });
}

} // namespace kestrix::shell
