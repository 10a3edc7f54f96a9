/*
 * Decides whether a program stays in its current folder or moves to the user's data folder, which
 * an external script prepares first. Each failure only fills in a reason, and a single message box
 * at the end reports it.
 */
#include "platform/ui/InstalledWorkFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/ui/MessageBoxes.h"
#include "platform/ui/WaitCursor.h"

namespace platform::ui {

namespace {

// Where an installation keeps the scripts that prepare a working folder, beside its bin folder.
const char* const kPrepareScript = "/../lib/vending-suite/prepare-workdir";

} // namespace

bool EnterInstalledWorkFolder(const QString& binFolder, const QString& program, const QString& ownFile,
                              MessageBoxes& boxes) {
    // A binFolder of /opt/suite/bin gives /opt/suite/lib/vending-suite/prepare-workdir.
    const QString prepare = QDir::cleanPath(binFolder + QLatin1String(kPrepareScript));
    if (!QFileInfo(prepare).isExecutable() || QFileInfo::exists(QDir::current().filePath(ownFile)))
        return true;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = QDir::cleanPath(dataHome + QLatin1Char('/') + program);
    QString reason;
    // Without this check the folder would become /PROGRAM, at the root of the file system.
    if (dataHome.isEmpty()) {
        reason = QStringLiteral("Nessuna cartella dei dati dell'utente (HOME non è impostata).\n"
                                "The user has no data folder (HOME is not set).");
    } else {
        // A first start makes the folder (Morvello's imports its demo database): seconds, no window yet.
        const WaitCursor wait;
        QProcess script;
        script.start(prepare, {program, folder});
        // Waits without a time limit. A false result also covers a script that could not be
        // started; its error output is then empty and errorString gives the reason.
        if (!script.waitForFinished(-1) || script.exitStatus() != QProcess::NormalExit ||
            script.exitCode() != 0) {
            reason = QString::fromLocal8Bit(script.readAllStandardError()).trimmed();
            if (reason.isEmpty())
                reason = script.errorString();
        } else if (!QDir::setCurrent(folder)) {
            reason = QStringLiteral("Impossibile entrare nella cartella.\nThe folder cannot be entered.");
        }
    }
    if (reason.isEmpty())
        return true;
    // By now the wait cursor's scope has ended. Without a data folder the message names the
    // program instead.
    boxes.MessageBox(nullptr,
                     QStringLiteral("Impossibile preparare la cartella di lavoro %1.\n"
                                    "The working folder %1 cannot be made or written.\n\n%2")
                         .arg(dataHome.isEmpty() ? program : folder, reason),
                     MB_OK | MB_ICONSTOP);
    return false;
}

} // namespace platform::ui
