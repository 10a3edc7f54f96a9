#include "platform/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>

namespace platform::ui {

QtTranslation::QtTranslation() = default;

QtTranslation::~QtTranslation() {
    Remove();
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

void QtTranslation::Remove() {
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
}

void QtTranslation::Load(const std::string& messageFileName) {
    Remove();
    const std::string code = LanguageCodeOf(messageFileName);
    if (code.empty())
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(code),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
}

} // namespace platform::ui
