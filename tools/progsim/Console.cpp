#include "tools/progsim/Console.h"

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

constexpr const char* kHelp =
    "commands: base DIR | key FILE | audit FILE | card FILE | newcard blank|maker | remove | list | help";

// The value of a variable of the configuration, or the fallback when it has none.
int32_t ValueOf(const kestrix::CMemVarList& list, uint16_t id, int32_t fallback) {
    const kestrix::CMemVar* var = kestrix::FindMemVarById(list, id);
    return var ? var->GetValue(0) : fallback;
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
    kestrix::CKvConfFile conf(baseFolder, 7);
    conf.SetCipherKey(installation.cipherKey);
    conf.SetMakerKeyCode(installation.makerCode);
    kestrix::CMemVarList list;
    kestrix::CVarList ids;
    int type = 0;
    std::string cfgPath = path;
    if (!conf.OpenMemCfg(list, &ids, type, baseFolder + "/KeyDesc/IdKey.txt", cfgPath)) {
        error = "not a configuration file of the working folder " + baseFolder + ": " + path;
        return std::nullopt;
    }
    std::vector<uint8_t> image = LayoutImage(list, installation.cipherKey);
    if (image.empty()) {
        error = "the configuration has no key image: " + path;
        return std::nullopt;
    }
    // The key accepts the PIN code of the configuration: password (variable 1, 24 bits), PIN 1
    // and PIN 2 (variables 2 and 3); 0 where the configuration has none.
    KeyCodeStore codes;
    const auto password = static_cast<uint32_t>(ValueOf(list, 1, 0));
    codes.password = {static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                      static_cast<uint8_t>(password)};
    codes.pin1 = static_cast<uint16_t>(ValueOf(list, 2, 0));
    codes.pin2 = static_cast<uint16_t>(ValueOf(list, 3, 0));
    return MakeKey(KindOrdinaryKey, std::move(image), codes);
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
    if (command == "newcard") {
        // Cards to try the card dialog on without an image file.
        if (argument != "blank" && argument != "maker")
            return "newcard takes blank or maker";
        m_unit.PresentMedium(argument == "blank" ? MakeBlankCard() : MakeMakerCard(KindCard, {}));
        m_presented = argument + " card";
        return "presented: " + m_presented;
    }
    if (command != "base" && command != "key" && command != "audit" && command != "card")
        return "unknown command: " + std::string(kHelp);
    if (argument.empty())
        return "missing file or folder: " + std::string(kHelp);
    if (command == "base") {
        m_base = argument;
        return "working folder " + m_base;
    }
    std::optional<Medium> medium;
    if (command == "key") {
        if (m_base.empty())
            return "name the working folder first (base DIR)";
        std::string error;
        medium = KeyFromConfiguration(m_base, argument, error);
        if (!medium)
            return "cannot make a key: " + error;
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
        return "unknown command: " + std::string(kHelp);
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
