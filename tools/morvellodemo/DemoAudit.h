#pragma once
// The demo set of the viewer: six machines at three locations, twenty keys, one audit file per
// machine with one read a day for a month, each read holding the day's extended-audit events.
// Each key is used at the machines of one location, and its credit runs on from operation to
// operation across them, but for five deliberate anomalies.
#include <string>

class CLocationList;

namespace morvellodemo {

// The first day of the demo month.
constexpr int kYear = 2026;
constexpr int kMonth = 11;
constexpr int kDays = 30;

// Writes the audit files into the folder (which must exist). False when a file cannot be
// written.
bool WriteDemoAudit(const std::string& folder);

// The locations of the demo machines for the demo month (one machine moves half way through).
void DemoLocations(CLocationList& list);

} // namespace morvellodemo
