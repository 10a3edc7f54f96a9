#pragma once
// The program's worker: the hooks of CKvThread filled with the application's settings, the
// message numbers the operations show, the settings files and the totals window.
#include "kestrix/operations/ApplicationServices.h"
#include "kestrix/operations/CKvThread.h"

namespace kestrix::operations {

class CKestrThread : public CKvThread {
public:
    CKestrThread(const MessageTable& messages, ApplicationServices& application);

protected:
    void LoadSettings() override;
    void StoreSettings() override;
    void SaveProfile() override;
    std::string StoreAndRefresh() override;
    std::string SaveTotalsNow() override;
    void InitMessageIds() override;
    void LogEvent(const std::string& date, int32_t type, uint16_t userCode, uint8_t kind,
                  uint16_t amount) override;

private:
    ApplicationServices& m_application;
};

} // namespace kestrix::operations
