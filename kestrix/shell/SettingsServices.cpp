/*
 * Passes the worker's requests through one call queue to the settings object and to optional
 * window callbacks. The lambdas capture locals and parameters by reference, which relies on Call
 * returning only after they have run.
 */
#include "kestrix/shell/SettingsServices.h"

namespace kestrix::shell {

void SettingsServices::CopySettingsOut(operations::WorkerSettings& settings) {
    m_calls.Call([&] { m_settings.CopyToWorker(settings); });
}

void SettingsServices::CopySettingsIn(const operations::WorkerSettings& settings) {
    m_calls.Call([&] { m_settings.CopyFromWorker(settings); });
}

std::string SettingsServices::SaveSettings() {
    std::string failure;
    m_calls.Call([&] {
        failure = KestrixSettings::Describe(m_settings.SaveSettings(), m_messages);
        // Runs even when a file could not be written. An unset callback must be skipped, since
        // calling an empty std::function throws.
        if (saved)
            saved();
    });
    return failure;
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
