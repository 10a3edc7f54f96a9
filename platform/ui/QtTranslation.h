#pragma once
// Qt's own texts (standard buttons of message boxes, the print and file dialogs) in the language
// of a program's message file: the language code at the end of the file's name picks Qt's
// translation ("tarsino_it.msg" and "Kestr_ita.txt" both load Qt's Italian).
#include <QLocale>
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
    // The few texts of the file dialogs that Qt's translation leaves out (the kind of a folder)
    // are given too.
    void Load(const std::string& messageFileName);

    // The locale of the language loaded last (the file dialogs write their dates with it): the
    // system's before any load, after this object goes, or for a message file without a language.
    static QLocale Locale();

private:
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_gaps;
};

} // namespace platform::ui
