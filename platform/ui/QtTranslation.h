#pragma once
// Qt's own dialogs (print, preview, files) in the language of a program's message table: the
// language code comes from the name of the message file in use.
#include <memory>
#include <string>

class QTranslator;

namespace platform::ui {

class QtTranslation {
public:
    QtTranslation();
    // Removes the translation it installed.
    ~QtTranslation();
    QtTranslation(const QtTranslation&) = delete;
    QtTranslation& operator=(const QtTranslation&) = delete;

    // The language code of a message file name ("tarsino_it.msg": "it"), empty when it has none.
    static std::string LanguageCodeOf(const std::string& messageFileName);
    // Installs Qt's translation of the file's language in place of the one installed before;
    // none for a file without a code or a language Qt has no texts for.
    void Load(const std::string& messageFileName);

private:
    void Remove();
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace platform::ui
