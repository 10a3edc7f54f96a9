#pragma once
// What the program's worker needs from the application object: its settings (copied in at the
// start of an operation and back at its end), the writing of the settings files, the totals
// window, and the records of changes in doubt it keeps. Called on the worker thread; the program's
// implementation runs each call on the GUI thread and waits for it (the records are the worker's
// alone while it runs).
#include "kestrix/operations/WorkerSettings.h"

#include <cstdint>
#include <string>

namespace kestrix::operations {

class InDoubtRecords;

class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;
    virtual void CopySettingsOut(WorkerSettings& settings) = 0;
    virtual void CopySettingsIn(const WorkerSettings& settings) = 0;
    // Writes the settings file and the standard settings file; what could not be written, in the
    // operator's words (each file and why), empty when both were.
    virtual std::string SaveSettings() = 0;
    // Refreshes the totals window when it is open.
    virtual void ShowTotals() = 0;
    // Adds a logged operation to the totals window when it is open.
    virtual void AddOperation(const std::string& date, int32_t type, uint16_t userCode, uint8_t kind,
                              uint16_t amount) = 0;
    // The records of changes in doubt the program read at its start and keeps in step with their
    // file, for the worker to settle and change in place of reading them again; none: the worker
    // reads its own.
    virtual InDoubtRecords* ChangesInDoubt() { return nullptr; }
};

} // namespace kestrix::operations
