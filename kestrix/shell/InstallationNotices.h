#pragma once
// What Kestrix tells of the installation's values at start: an installation file the user may not
// read (who may, and how the administrator admits a user), and one that still holds the example
// values while the folder shares it with the system (an installed suite's user folder holds a link
// to it; a source checkout's demo folder, which has a copy of its own, is made to run with them).
// Texts of the message table, Windows-1252 bytes.
#include <string>
#include <vector>

#include "kestrix/model/InstallationConfig.h"
#include "kestrix/model/MessageTable.h"

namespace kestrix::shell {

// Message ids of the texts below (the example values' box: its first line names the file, its
// second the entries, its last the file again).
constexpr int kNotReadableMsg = 1060, kReadByGroupMsg = 1061, kAdmitUserMsg = 1062, kLogInAgainMsg = 1063,
              kAskToReadMsg = 1064;
constexpr int kExampleValuesMsg = 1065, kExampleValuesLastMsg = 1069;

// The box of an installation file the user may not read (result.status NotReadable): the file
// itself, the group that may read it and how the administrator admits the user to it.
std::string NotReadableText(const MessageTable& texts, const InstallationResult& result,
                            const std::string& user);

// The entries whose values are still the example ones, when the working folder shares the
// system's installation file (a link to it); empty when none is, or the folder has a file of its own.
std::vector<std::string> SharedExampleEntries(const std::string& workDir, const InstallationValues& values);

// The box of the example values, naming the installation file (where the folder's link leads) and
// the entries that still hold them.
std::string ExampleValuesText(const MessageTable& texts, const std::string& workDir,
                              const std::vector<std::string>& entries);

// The name of the user running the program.
std::string CurrentUserName();

} // namespace kestrix::shell
