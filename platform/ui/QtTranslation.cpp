#include "platform/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>

namespace platform::ui {

namespace {

// The language loaded last, for the file dialogs' dates.
QLocale g_locale = QLocale::system();

// Texts of Qt's file dialogs that its translations leave out, by language: the kinds of the
// entries (Qt names a file's kind from its type, but a folder, a drive and a file of no known
// type in these words).
struct MissingText {
    const char* code;
    const char* context;
    const char* source;
    const char* text;
};
constexpr MissingText kMissingTexts[] = {
    {"it", "QAbstractFileIconProvider", "Folder", "Cartella"},
    {"it", "QAbstractFileIconProvider", "Drive", "Unit\u00e0"},
    {"it", "QAbstractFileIconProvider", "File", "File"},
    {"it", "QAbstractFileIconProvider", "%1 File", "File %1"},
};

class MissingTextTranslator : public QTranslator {
public:
    explicit MissingTextTranslator(std::string code) : m_code(std::move(code)) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        for (const MissingText& t : kMissingTexts)
            if (m_code == t.code && qstrcmp(context, t.context) == 0 && qstrcmp(source, t.source) == 0)
                return QString::fromUtf8(t.text);
        return QString();
    }

private:
    std::string m_code;
};

} // namespace

QtTranslation::QtTranslation() = default;

// The translators remove themselves from the application when they are destroyed.
QtTranslation::~QtTranslation() {
    g_locale = QLocale::system();
}

std::string QtTranslation::LanguageCodeOf(const std::string& messageFileName) {
    const size_t dot = messageFileName.rfind('.');
    const std::string stem = messageFileName.substr(0, dot);
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos)
        return std::string();
    const std::string code = stem.substr(underscore + 1);
    if (code.size() < 2 || code.size() > 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::string();
    return code;
}

void QtTranslation::Load(const std::string& messageFileName) {
    m_translator.reset();
    m_gaps.reset();
    g_locale = QLocale::system();
    const std::string code = LanguageCodeOf(messageFileName);
    if (code.empty())
        return;
    const QLocale::Language language = QLocale::codeToLanguage(QString::fromStdString(code));
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return;
    // English as the programs write it: days first (the British convention).
    g_locale =
        QLocale(language, language == QLocale::English ? QLocale::UnitedKingdom : QLocale::AnyTerritory);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    const std::string twoLetters = QLocale::languageToCode(language, QLocale::ISO639Part1).toStdString();
    m_gaps = std::make_unique<MissingTextTranslator>(twoLetters);
    QCoreApplication::installTranslator(m_gaps.get());
}

QLocale QtTranslation::Locale() {
    return g_locale;
}

} // namespace platform::ui
