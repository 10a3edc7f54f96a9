#pragma once
// The application side of the program's worker: the settings copy, the settings files and the
// totals window, each run on the GUI thread while the worker waits.
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/ApplicationServices.h"
#include "kestrix/shell/KestrixSettings.h"
#include "platform/ui/WorkerCallQueue.h"

#include <functional>

namespace kestrix::shell {

class SettingsServices : public operations::ApplicationServices {
public:
    SettingsServices(KestrixSettings& settings, const MessageTable& messages)
        : m_settings(settings), m_messages(messages) {}

    // The totals window's refresh and new-operation entry, when it is open.
    std::function<void()> showTotals;
    std::function<void(const std::string&, int32_t, uint16_t, uint8_t, uint16_t)> addOperation;
    // After each save of the settings, the last act of every operation: the totals window looks
    // again for changes in doubt the operation left.
    std::function<void()> saved;
    // The program's records of changes in doubt, handed to each worker (none before the start has
    // read them).
    operations::InDoubtRecords* records = nullptr;

    void CopySettingsOut(operations::WorkerSettings& settings) override;
    void CopySettingsIn(const operations::WorkerSettings& settings) override;
    std::string SaveSettings() override;
    void ShowTotals() override;
    void AddOperation(const std::string& date, int32_t type, uint16_t userCode, uint8_t kind,
                      uint16_t amount) override;
    operations::InDoubtRecords* ChangesInDoubt() override { return records; }

private:
    KestrixSettings& m_settings;
    const MessageTable& m_messages; // the texts a failed save is told in
    platform::ui::WorkerCallQueue m_calls;
};

} // namespace kestrix::shell
