#include "tools/progsim/Console.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/model/InstallationConfig.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyMedia.h"

namespace progsim {

namespace {

constexpr const char* kUsage =
    "commands: base DIR | key FILE | audit FILE | newcard app FILE | newcard blank|maker | "
    "card FILE | save FILE | remove | list | help";
constexpr const char* kHelp =
    "commands (one a line):\n"
    "  base DIR           the Kestrix working folder whose descriptions and installation file the media "
    "below use\n"
    "  key FILE           a key as programming from the template FILE leaves it: read it, manage its credit, "
    "program it again, Update Pin, load it as the master key when FILE is a master template\n"
    "  audit FILE         an audit key holding the audit text FILE: read it into a historical audit file "
    "(Read key/card, Auto Audit Read), Read Audit Key Info\n"
    "  newcard app FILE   a card of the maker carrying the maker's application programmed from the template "
    "FILE: read it, manage its credit, program it again (Format with a template of the same PINs)\n"
    "  newcard maker      a card of the maker with no application yet: reading and credit find no "
    "application (code not accepted); the Mifare card dialog, which no menu reaches, would write one\n"
    "  newcard blank      a blank card: the program refuses to read, credit or program it, as it does a real "
    "one\n"
    "  card FILE          a card from a card image file (1024 bytes, then its kind byte)\n"
    "  save FILE          write what the presented medium holds to FILE (a card as a card image, a key's "
    "memory as it is)\n"
    "  remove             take the medium away\n"
    "  list               show what is presented\n"
    "  help               these lines";

// Writes the bytes beside the file and renames them over it, so a failed write leaves it whole.
bool SaveMemory(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string KindName(uint8_t kind) {
    if (kind == KindAuditKey)
        return "audit key";
    if (IsCardKind(kind))
        return "card of kind " + std::to_string(kind);
    return "key of kind " + std::to_string(kind);
}

} // namespace

std::optional<Medium> Console::KeyFromConfiguration(const std::string& baseFolder, const std::string& path,
                                                    std::string& error) {
    kestrix::InstallationValues installation;
    const kestrix::InstallationResult loaded = kestrix::InstallationConfig::Load(baseFolder, installation);
    if (!loaded.Ok()) {
        error = loaded.Describe(kestrix::InstallationConfig::PathIn(baseFolder));
        return std::nullopt;
    }
    auto key =
        KeyFromConfigurationFile(path, baseFolder, baseFolder + "/KeyDesc/IdKey.txt", installation.cipherKey);
    if (!key)
        error = "not a configuration file of the working folder " + baseFolder + " with a key image: " + path;
    return key;
}

std::optional<Medium> Console::CardFromConfiguration(const std::string& baseFolder, const std::string& path,
                                                     std::string& error) {
    kestrix::InstallationValues installation;
    const kestrix::InstallationResult loaded = kestrix::InstallationConfig::Load(baseFolder, installation);
    if (!loaded.Ok()) {
        error = loaded.Describe(kestrix::InstallationConfig::PathIn(baseFolder));
        return std::nullopt;
    }
    auto card =
        CardFromConfigurationFile(path, baseFolder, baseFolder + "/KeyDesc/IdKey.txt", installation.cipherKey,
                                  installation.mifareKeyA.value_or(CardKey{}));
    if (!card)
        error = "not a configuration file of the working folder " + baseFolder + " with a key image: " + path;
    return card;
}

std::string Console::Run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string argument;
    std::getline(words >> std::ws, argument);
    if (command.empty())
        return {};
    if (command == "help")
        return kHelp;
    if (command == "list")
        return m_unit.CurrentMedium() ? "presented: " + m_presented : "presented: nothing";
    if (command == "remove") {
        m_unit.RemoveMedium();
        m_presented = "nothing";
        return "medium removed";
    }
    if (command == "newcard" && (argument == "blank" || argument == "maker")) {
        // Cards to try the card dialog and the first programming on without an image file.
        m_unit.PresentMedium(argument == "blank" ? MakeBlankCard() : MakeMakerCard(KindCard, {}));
        m_presented = argument + " card";
        return "presented: " + m_presented;
    }
    if (command == "newcard" && argument.rfind("app ", 0) != 0)
        return "newcard takes blank, maker or app FILE";
    if (command == "newcard") {
        argument.erase(0, 4);
        argument.erase(0, argument.find_first_not_of(' '));
        if (argument.empty())
            return "newcard app takes a configuration file";
    }
    if (command != "base" && command != "key" && command != "audit" && command != "card" &&
        command != "newcard" && command != "save")
        return "unknown command: " + std::string(kUsage);
    if (argument.empty())
        return "missing file or folder: " + std::string(kUsage);
    if (command == "base") {
        m_base = argument;
        return "working folder " + m_base;
    }
    if (command == "save") {
        const auto medium = m_unit.CurrentMedium();
        if (!medium)
            return "nothing presented to save";
        const bool saved = IsCardKind(medium->kind) ? SaveCardImage(argument, *medium)
                                                    : SaveMemory(argument, medium->memory);
        return saved ? "saved: " + m_presented + " to " + argument : "cannot write " + argument;
    }
    std::optional<Medium> medium;
    if (command == "key" || command == "newcard") {
        if (m_base.empty())
            return "name the working folder first (base DIR)";
        std::string error;
        medium = command == "key" ? KeyFromConfiguration(m_base, argument, error)
                                  : CardFromConfiguration(m_base, argument, error);
        if (!medium)
            return std::string(command == "key" ? "cannot make a key: " : "cannot make a card: ") + error;
    } else if (command == "audit") {
        std::ifstream in(argument, std::ios::binary);
        if (!in)
            return "cannot read " + argument;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::array<uint8_t, 64> header{};
        header[0x0C] = 0x55;
        header[0x0D] = 0xAA; // the audit key's marker
        const std::time_t now = std::time(nullptr);
        std::tm clock{};
        localtime_r(&now, &clock);
        medium = MakeAuditKey(header, clock, text);
    } else if (command == "card") {
        medium = LoadCardImage(argument);
        if (!medium)
            return "not a card image: " + argument;
    } else {
        return "unknown command: " + std::string(kUsage);
    }
    m_presented = KindName(medium->kind) + " from " + argument;
    m_unit.PresentMedium(std::move(*medium));
    return "presented: " + m_presented;
}

void Console::Serve(std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        const std::string answer = Run(line);
        if (!answer.empty())
            out << "progsim: " << answer << std::endl;
    }
}

void ServeStandardInput(ProgrammerUnit& unit) {
    std::thread([&unit] {
        Console console(unit);
        console.Serve(std::cin, std::cerr);
    }).detach();
}

} // namespace progsim
