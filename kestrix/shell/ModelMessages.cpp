/*
 * Turns what the configuration-file model reports into boxes for the operator. Pending messages
 * are taken out of the model and warned one by one, while damage found on opening is built into a
 * single text and put as a Yes/No question whose answer is handed to the caller. Asking only reads
 * the damage record, so a second call on the same damaged file asks again.
 */
#include "kestrix/shell/ModelMessages.h"

#include "platform/ui/UiText.h"

#include <QStringList>

namespace kestrix::shell {

namespace {

// At most this many names or values are listed in one box; the rest are counted.
constexpr int kListedItems = 12;

// With 15 items the first 12 are joined and " and 3 more" follows; with 12 or fewer all are shown
// and nothing is added.
QString Listed(const QStringList& items) {
    QStringList shown = items.mid(0, kListedItems);
    QString text = shown.join(QStringLiteral(", "));
    if (items.size() > kListedItems)
        text += QStringLiteral(" and %1 more").arg(items.size() - kListedItems);
    return text;
}

} // namespace

void ShowModelMessages(const ShellContext& context, CKvConfFile& conf, QWidget* parent) {
    // A negative number marks a message that brings its own text; zero and above are looked up in
    // the message table.
    for (const ModelMessage& m : conf.TakeMessages())
        context.Warn(parent, m.number >= 0 ? context.Msg(m.number) : platform::ui::FromCp1252(m.text));
}

QString DescribeConfigDamage(const ConfigDamage& damage) {
    using platform::ui::FromCp1252;
    QString text = QStringLiteral("CKvConfFile::OpenMemCfg\nThe memory configuration file %1 is damaged:")
                       .arg(platform::ui::FromPath(damage.path));
    if (!damage.missing.empty()) {
        QStringList names;
        for (const std::string& name : damage.missing)
            names << FromCp1252(name);
        // The count is filled in first: it is digits only, so it cannot bring in a place marker
        // that the list would then replace.
        text += QStringLiteral("\n- it lacks %1 of the variables of its type, which would take their "
                               "defaults: %2")
                    .arg(names.size())
                    .arg(Listed(names));
    }
    if (!damage.badValues.empty()) {
        QStringList values;
        // The three texts go in with one arg call, so a value that itself contains "%3" is shown
        // as it is.
        for (const BadValue& bad : damage.badValues)
            values << QStringLiteral("%1*%2 (%3)")
                          .arg(FromCp1252(bad.name), FromCp1252(bad.value),
                               QString::fromStdString(bad.reason));
        text += QStringLiteral("\n- it holds values that do not fit their variables: %1").arg(Listed(values));
    }
    if (damage.noLineEnd)
        text += QStringLiteral("\n- its last line stops without a line end: the file was cut there");
    return text;
}

bool AcceptConfigDamage(const ShellContext& context, const CKvConfFile& conf, QWidget* parent) {
    const ConfigDamage& damage = conf.GetConfigDamage();
    if (damage.Empty())
        return true;
    // The arg call binds to the literal alone, so a "%1" inside the description is not replaced by
    // the path.
    const QString text =
        DescribeConfigDamage(damage) +
        QStringLiteral("\n\nOpen it all the same? Before it is written again, the damaged file is kept "
                       "as %1.")
            .arg(platform::ui::FromPath(damage.path + CKvConfFile::DamagedSuffix));
    return context.boxes.MessageBox(parent, text,
                                    platform::ui::MB_YESNO | platform::ui::MB_ICONWARNING |
                                        platform::ui::MB_DEFBUTTON2) == platform::ui::IDYES;
}

} // namespace kestrix::shell
