#include "platform/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>

namespace platform::ui {

QtTranslation::QtTranslation() = default;

// The translator removes itself from the application when it is destroyed.
QtTranslation::~QtTranslation() = default;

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
    const std::string code = LanguageCodeOf(messageFileName);
    if (code.empty())
        return;
    const QLocale::Language language = QLocale::codeToLanguage(QString::fromStdString(code));
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
}

} // namespace platform::ui
