#pragma once
// Qt's own texts (standard buttons of message boxes, the print and file dialogs) in the language
// of a program's message file: the language code at the end of the file's name picks Qt's
// translation ("tarsino_it.msg" and "Kestr_ita.txt" both load Qt's Italian).
#include <memory>
#include <string>

class QTranslator;

namespace platform::ui {

class QtTranslation {
public:
    QtTranslation();
    ~QtTranslation();
    QtTranslation(const QtTranslation&) = delete;
    QtTranslation& operator=(const QtTranslation&) = delete;

    // The two or three lower-case letters after the last '_' of the name without its extension
    // ("tarsino_it.msg": "it", "Kestr_ita.txt": "ita"); empty when the name ends otherwise.
    static std::string LanguageCodeOf(const std::string& messageFileName);

    // Installs Qt's translation for the language of the message file in place of the one this
    // object installed before; with no code, or no translation of Qt for it, Qt speaks English.
    void Load(const std::string& messageFileName);

private:
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace platform::ui
