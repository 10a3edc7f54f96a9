#pragma once
// The working folder of an installed program. A program works in its base folder, the current
// folder at its start. Installed (PREFIX/bin beside PREFIX/lib/vending-suite), a program started
// outside a working folder of its own, as a desktop's menu starts it, works in the user's folder
// for it, DATA_HOME/PROGRAM (~/.local/share/PROGRAM), made at the first start and brought up to date
// at every start by the installation's preparation script, the one scripts/run prepares a source
// checkout's working folder with: it copies what is missing and keeps what the user changed.
#include <QString>

namespace platform::ui {

class MessageBoxes;

// Enters the working folder of the program whose executable lies in binFolder: stays in the
// current folder when the program is not installed or the current folder holds ownFile (its
// language index: a working folder given by starting the program in it); otherwise prepares and
// enters the user's folder for it. False, once the user has been told why, naming the folder, when
// that folder cannot be made or prepared.
bool EnterInstalledWorkFolder(const QString& binFolder, const QString& program, const QString& ownFile,
                              MessageBoxes& boxes);

} // namespace platform::ui
