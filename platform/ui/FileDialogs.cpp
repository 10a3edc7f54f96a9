/*
 * Turns Windows filter strings into Qt name filters or plain pattern lists, and completes file
 * names that have no extension. Both filter functions split with SplitPairs and clean the patterns
 * with Patterns, so they read the same pairs.
 */
#include "platform/ui/FileDialogs.h"

#include <QFileInfo>

namespace platform::ui {

namespace {
// Only trailing empty parts go; an empty part in the middle stays, since removing it would shift
// descriptions and patterns against each other.
QStringList SplitPairs(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    // Trailing "||" leaves empty parts.
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.pop_back();
    return parts;
}

QStringList Patterns(const QString& patterns) {
    QStringList result;
    for (QString pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        // Qt would take the dot literally and leave out names without one.
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        if (!pattern.isEmpty())
            result << pattern;
    }
    return result;
}
} // namespace

QStringList ParseFilterString(const QString& filter) {
    const QStringList parts = SplitPairs(filter);
    QStringList result;
    // A last description with no patterns after it is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QStringList patterns = Patterns(parts[i + 1]);
        // Qt takes the patterns from the last parentheses of a filter: the patterns shown in the
        // description give way to the real ones.
        if (description.endsWith(QLatin1Char(')'))) {
            // "Logs (*.txt)" with "*.txt;*.log" becomes "Logs", then "Logs (*.txt *.log)".
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        result << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' '))).trimmed();
    }
    if (result.isEmpty())
        result << QStringLiteral("(*)");
    return result;
}

QStringList FilterPatterns(const QString& filter, int filterIndex) {
    const QStringList parts = SplitPairs(filter);
    // Patterns sit at the odd positions: filter 1 reads part 1, filter 2 reads part 3.
    const qsizetype index = (filterIndex - 1) * 2 + 1;
    if (filterIndex < 1 || index >= parts.size())
        return {QStringLiteral("*")};
    return Patterns(parts[index]);
}

QString ApplyDefaultExtension(const QString& path, const QString& defaultExt) {
    if (defaultExt.isEmpty() || path.isEmpty())
        return path;
    const QFileInfo info(path);
    // Any dot in the name counts, so "a.b" and ".cfg" stay unchanged; dots in folder names do not.
    if (info.fileName().contains(QLatin1Char('.')))
        return path;
    QString ext = defaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    return path + QLatin1Char('.') + ext;
}

} // namespace platform::ui
