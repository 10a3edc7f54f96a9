#pragma once
// The report window profiles in the "Init" folder of the base folder.
#include <string>

namespace morvello {

// Writes DBModified=1 into the sections Data_1 to Data_7 of every "*.ini" file of
// baseFolder/Init, so that every report runs its query again. False when the folder cannot be
// read.
bool MarkReportsModified(const std::string& baseFolder);

} // namespace morvello
