/*
 * Turns text lines into changes of the medium on a simulated unit, and gives each command a text
 * answer. Run first brings its record of the medium up to date, then tests the commands in order;
 * those that build a medium from a file share one ending that presents it. Media made from
 * templates need the working folder named earlier with base. Serve runs each line under a lock
 * shared with Close, so once Close has returned Serve starts no further command.
 * ServeStandardInput plays the first lines itself before a thread takes over standard input.
 */
#include "tools/progsim/Console.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/model/InstallationConfig.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/KeyRobot.h"

namespace progsim {

namespace {

constexpr const char* kUsage =
    "commands: base DIR | key FILE | master P1 P2 [O1 O2] | audit FILE | newcard app FILE | "
    "newcard blank|maker | "
    "card FILE | keyimage FILE | save FILE | remove [N] | putback | stack FILE|blank | robot | list | help";
constexpr const char* kHelp =
    "commands (one a line):\n"
    "  base DIR           the Kestrix working folder whose descriptions and installation file the media "
    "below use\n"
    "  key FILE           a key as programming from the template FILE leaves it: read it, manage its credit, "
    "program it again, Update Pin, load it as the master key when FILE is a master template\n"
    "  master P1 P2 [O1 O2]  a master key: an access key of type 26 with its master flag, its current PINs "
    "P1 P2 and its old PINs O1 O2 (default 0 0, the PINs of the keys from the shipped templates): Load "
    "Master reads it, Change Master Pin gives it new PINs; while it is loaded, Update Pin moves a key that "
    "carries the old PINs to the current ones\n"
    "  audit FILE         an audit key holding the audit text FILE: read it into a historical audit file "
    "(Read key/card, Auto Audit Read), Read Audit Key Info\n"
    "  newcard app FILE   a card of the maker carrying the maker's application programmed from the template "
    "FILE: read it, manage its credit, program it again (Format with a template of the same PINs)\n"
    "  newcard maker      a card of the maker with no application yet: reading and credit find no "
    "application (code not accepted); the Mifare card dialog, which no menu reaches, would write one\n"
    "  newcard blank      a blank card: the program refuses to read, credit or program it, as it does a real "
    "one\n"
    "  card FILE          a card from a card image file (1024 bytes, then its kind byte)\n"
    "  keyimage FILE      a key saved with 'save FILE' again, as it was: its memory from FILE, its kind and "
    "the codes it accepts from FILE.key\n"
    "  save FILE          write what the presented medium holds to FILE (a card as a card image, a key's "
    "memory as it is, with its kind and codes in FILE.key)\n"
    "  remove             take the medium away\n"
    "  remove N           take the medium away just before the Nth request from now is served (1: the "
    "next), as an operator who takes a key or card off while the program writes it; 'list' tells when it "
    "is gone, and 'putback' presents it again as it was then. It sets from when the unit's faults play, so "
    "other faults given on progsim's command line wait for it too\n"
    "  putback            present again the medium last taken away with 'remove', as it was then (a "
    "key or card taken off the unit part-way through a write)\n"
    "  stack FILE         (a unit in robot mode, progsim --robot) put a key as 'key FILE' makes it on the "
    "robot's stack: the robot puts the stacked keys on the unit one after another when a programming run "
    "asks for the next key, and takes each away when the run is done with it\n"
    "  stack blank        (robot mode) put a blank key on the robot's stack: Format programs it\n"
    "  robot              (robot mode) the keys the robot has taken away, in order, each good or failed, "
    "and how many are left on its stack\n"
    "  list               show what is presented\n"
    "  help               these lines";

std::string KindName(uint8_t kind) {
    if (kind == KindAuditKey)
        return "audit key";
    if (IsCardKind(kind))
        return "card of kind " + std::to_string(kind);
    return "key of kind " + std::to_string(kind);
}

} // namespace

std::optional<MasterPins> Console::ParseMasterPins(const std::string& text) {
    std::istringstream words(text);
    std::vector<uint16_t> pins;
    std::string word;
    while (words >> word) {
        char* end = nullptr;
        // strtoul takes a minus sign and wraps the value, hence the test for '-' below. The end
        // pointer catches words such as 12x, and a number too large for the type comes back as its
        // maximum, which the 0xFFFF limit refuses.
        const unsigned long value = std::strtoul(word.c_str(), &end, 10);
        if (word.empty() || *end != '\0' || word[0] == '-' || value > 0xFFFF)
            return std::nullopt;
        pins.push_back(static_cast<uint16_t>(value));
    }
    // Empty text and three numbers both end here, so the indexing below stays in range.
    if (pins.size() != 2 && pins.size() != 4)
        return std::nullopt;
    MasterPins master{pins[0], pins[1]};
    if (pins.size() == 4) {
        master.oldPin1 = pins[2];
        master.oldPin2 = pins[3];
    }
    return master;
}

// Reads the installation file anew on each call, so a change to it counts from the next command.
// The error text is set only when no key is returned.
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
    // MakeBlankCard gives each card the same maker bytes, so without this step all cards built
    // from templates would share one serial number.
    if (card)
        SetCardSerial(*card, NextCardSerial()); // each card its own, as real ones
    if (!card)
        error = "not a configuration file of the working folder " + baseFolder + " with a key image: " + path;
    return card;
}

void Console::NoteMediumTaken() {
    // A "remove N" that has played: the medium it took is the one taken off last.
    if (!m_removeAt || m_unit.Counters().requests < *m_removeAt)
        return;
    // The plan is over once its request has been counted, whether or not the unit took a medium.
    m_removeAt.reset();
    // Recorded only while the unit is empty: if something was presented since, m_presented already
    // names that and must stay.
    if (std::optional<Medium> taken = m_unit.TakenMedium(); taken && !m_unit.CurrentMedium()) {
        m_removed = std::move(taken);
        m_removedAs = m_presented;
        m_presented = "nothing";
    }
}

std::string Console::Run(const std::string& line) {
    // Comes first because list, remove, putback and save below rely on m_presented and m_removed,
    // which a planned removal may have made out of date.
    NoteMediumTaken();
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string argument;
    // The argument is the rest of the line, inner and trailing blanks included, so file names with
    // spaces work. A command alone leaves it empty.
    std::getline(words >> std::ws, argument);
    if (command.empty())
        return {};
    if (command == "help")
        return kHelp;
    // A key the robot put on is asked for first, since m_presented names only what the console
    // itself presented.
    if (command == "list" && m_unit.Robot() && m_unit.Robot()->KeyOnUnit())
        return "presented by the robot: " + *m_unit.Robot()->KeyOnUnit();
    if (command == "list")
        return m_unit.CurrentMedium() ? "presented: " + m_presented : "presented: nothing";
    // The commands below use Robot() without a test and rely on this one.
    if ((command == "stack" || command == "robot") && !m_unit.Robot())
        return "the unit is not in robot mode (progsim --robot)";
    if (command == "robot") {
        std::string answer;
        int n = 0;
        for (const KeyRobot::Sorted& key : m_unit.Robot()->Taken())
            answer +=
                "taken " + std::to_string(++n) + ": " + key.name + (key.good ? ", good\n" : ", failed\n");
        return answer + "on the stack: " + std::to_string(m_unit.Robot()->KeysLeft()) + " key(s)";
    }
    // Handled before the general stack command because a blank key needs neither a file nor a
    // working folder.
    if (command == "stack" && argument == "blank") {
        m_unit.Robot()->Stack(MakeBlankKey(), "blank key");
        return "stacked: blank key";
    }
    // Its argument is numbers and not a file, so it builds and presents its key here and never
    // reaches the shared ending.
    if (command == "master") {
        const std::optional<MasterPins> pins = ParseMasterPins(argument);
        if (!pins)
            return "master takes its PINs: P1 P2, or P1 P2 O1 O2 (numbers from 0 to 65535)";
        if (m_base.empty())
            return "name the working folder first (base DIR)";
        kestrix::InstallationValues installation;
        const kestrix::InstallationResult loaded = kestrix::InstallationConfig::Load(m_base, installation);
        if (!loaded.Ok())
            return "cannot make a key: " + loaded.Describe(kestrix::InstallationConfig::PathIn(m_base));
        std::optional<Medium> key =
            MakeMasterKey(m_base, m_base + "/KeyDesc/IdKey.txt", installation.cipherKey, *pins);
        if (!key)
            return "cannot make a key: the working folder " + m_base + " has no description of type 26";
        m_presented = "master key, PINs " + std::to_string(pins->pin1) + " " + std::to_string(pins->pin2) +
                      ", old PINs " + std::to_string(pins->oldPin1) + " " + std::to_string(pins->oldPin2);
        m_unit.PresentMedium(std::move(*key));
        return "presented: " + m_presented;
    }
    // Must stand before the plain remove, which does not look at its argument.
    if (command == "remove" && !argument.empty()) {
        char* end = nullptr;
        const long n = std::strtol(argument.c_str(), &end, 10);
        // strtol returns the largest or smallest long when the number does not fit, so the range
        // test catches that too. The upper limit also keeps the casts to int below exact.
        if (*end != '\0' || n < 1 || n > 1000000)
            return "remove takes the number of the request to take the medium off before: remove N (1: the "
                   "next; up to 1000000)";
        // The unit's own fault: the medium is taken away just before the request is served.
        const int served = m_unit.Counters().requests;
        // With 10 requests served, remove 3 lets faults play after request 12 and sets m_removeAt
        // to 13, so requests 11 and 12 still find the medium. NoteMediumTaken waits for the same
        // count of 13, so the two sums must change together.
        m_unit.SetFaultsAfter(served + static_cast<int>(n) - 1);
        m_unit.InjectFault(Fault::TakeMedium, 1);
        m_removeAt = served + static_cast<int>(n);
        return "the medium is taken off just before request " + argument + " from now";
    }
    if (command == "remove") {
        // Taken off now: a "remove N" still to play is called off.
        if (m_removeAt) {
            // A count of 0 cancels the fault; otherwise it would later take off a medium presented
            // after this command.
            m_unit.InjectFault(Fault::TakeMedium, 0);
            m_removeAt.reset();
        }
        // When the unit is already empty, m_removed keeps the earlier medium, so a second remove
        // does not lose what putback can present.
        if (std::optional<Medium> removed = m_unit.RemoveMedium()) {
            m_removed = std::move(removed);
            m_removedAs = m_presented;
        }
        m_presented = "nothing";
        return "medium removed";
    }
    if (command == "putback") {
        if (!m_removed)
            return "nothing taken off to put back";
        // Presents a copy and keeps m_removed, so putback can be repeated and starts from the same
        // state each time.
        m_unit.PresentMedium(*m_removed);
        m_presented = m_removedAs + " (put back)";
        return "presented: " + m_presented;
    }
    if (command == "newcard" && (argument == "blank" || argument == "maker")) {
        // Cards to try the card dialog and the first programming on without an image file.
        Medium card = argument == "blank" ? MakeBlankCard() : MakeMakerCard(KindCard, {});
        // Replaces the serial in the fixed maker bytes, which blank and maker cards would
        // otherwise share.
        SetCardSerial(card, NextCardSerial()); // each card its own, as real ones
        m_unit.PresentMedium(card);
        m_presented = argument + " card";
        return "presented: " + m_presented;
    }
    // The match must be at position 0. A bare app has no blank after it here and gets this answer
    // too.
    if (command == "newcard" && argument.rfind("app ", 0) != 0)
        return "newcard takes blank, maker or app FILE";
    if (command == "newcard") {
        // Drops the four characters of the word and its blank, then any further blanks, so "app
        // x.txt" leaves "x.txt". If only blanks are left, the second erase clears them all and the
        // test below answers.
        argument.erase(0, 4);
        argument.erase(0, argument.find_first_not_of(' '));
        if (argument.empty())
            return "newcard app takes a configuration file";
    }
    // Lets through just the commands handled further down, so an unknown word is reported as such
    // even without an argument. A new command that takes a file has to be added here as well as
    // given its own branch.
    if (command != "base" && command != "key" && command != "audit" && command != "card" &&
        command != "keyimage" && command != "newcard" && command != "save" && command != "stack")
        return "unknown command: " + std::string(kUsage);
    if (argument.empty())
        return "missing file or folder: " + std::string(kUsage);
    if (command == "base") {
        // The folder is stored as typed and not looked at; a wrong one shows up when a later
        // command loads its installation file.
        m_base = argument;
        return "working folder " + m_base;
    }
    if (command == "save") {
        const auto medium = m_unit.CurrentMedium();
        if (!medium)
            return "nothing presented to save";
        // The kind picks the format: a card goes into a single image file, while a key's kind and
        // codes go into a second file beside its memory.
        const bool saved =
            IsCardKind(medium->kind) ? SaveCardImage(argument, *medium) : SaveKeyImage(argument, *medium);
        return saved ? "saved: " + m_presented + " to " + argument : "cannot write " + argument;
    }
    // Each branch below must fill this or return, because the shared ending dereferences it
    // without a test.
    std::optional<Medium> medium;
    if (command == "key" || command == "stack" || command == "newcard") {
        if (m_base.empty())
            return "name the working folder first (base DIR)";
        std::string error;
        medium = command == "newcard" ? CardFromConfiguration(m_base, argument, error)
                                      : KeyFromConfiguration(m_base, argument, error);
        if (!medium)
            return std::string(command == "newcard" ? "cannot make a card: " : "cannot make a key: ") + error;
        // Returns before the shared ending, so the medium on the unit and its name in m_presented
        // stay as they are.
        if (command == "stack") {
            m_unit.Robot()->Stack(std::move(*medium), "key from " + argument);
            return "stacked: key from " + argument;
        }
    } else if (command == "audit") {
        // Opened as binary, so the audit text reaches the key byte for byte.
        std::ifstream in(argument, std::ios::binary);
        if (!in)
            return "cannot read " + argument;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::array<uint8_t, 64> header{};
        header[0x0C] = 0x55;
        header[0x0D] = 0xAA; // the audit key's marker
        const std::time_t now = std::time(nullptr);
        std::tm clock{};
        // The reentrant form writes into our own clock; the buffer that localtime shares could be
        // changed by another thread.
        localtime_r(&now, &clock);
        medium = MakeAuditKey(header, clock, text);
    } else if (command == "card") {
        medium = LoadCardImage(argument);
        if (!medium)
            return "not a card image: " + argument;
    } else if (command == "keyimage") {
        medium = LoadKeyImage(argument);
        // A file that loads with a card's kind is refused, since cards come in through the card
        // command.
        if (!medium || IsCardKind(medium->kind))
            return "not a key saved with save: " + argument + " (its memory) with " + argument +
                   KeyImageSuffix;
    } else {
        return "unknown command: " + std::string(kUsage);
    }
    // The name is built before the medium is moved into the unit.
    m_presented = KindName(medium->kind) + " from " + argument;
    m_unit.PresentMedium(std::move(*medium));
    return "presented: " + m_presented;
}

void Console::Serve(std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        // Taken after the line is read and not before, so Close never has to wait for someone to
        // type.
        std::lock_guard lock(m_serving);
        // A line that arrives after Close is dropped before it can touch the unit, and the loop
        // ends.
        if (m_closed)
            return;
        const std::string answer = Run(line);
        // An empty line gives an empty answer and prints nothing. std::endl flushes, so a program
        // driving the console sees each answer at once.
        if (!answer.empty())
            out << "progsim: " << answer << std::endl;
    }
}

// Waits for a command in progress to finish. The reading thread may still be blocked on input
// afterwards, so call this before the unit is destroyed. Calling it from within Run would lock the
// same mutex twice.
void Console::Close() {
    std::lock_guard lock(m_serving);
    m_closed = true;
}

std::shared_ptr<Console> ServeStandardInput(ProgrammerUnit& unit, std::vector<std::string> firstLines) {
    auto console = std::make_shared<Console>(unit);
    std::string joined;
    for (const std::string& line : firstLines)
        joined += line + "\n";
    std::istringstream first(joined);
    // Runs on the caller's thread, so the media named in the first lines are presented by the time
    // this function returns.
    console->Serve(first, std::cerr);
    // The thread is detached because a blocked read of standard input cannot be interrupted, and a
    // join could wait forever. Its own shared_ptr keeps the console alive after the caller drops
    // the one returned.
    std::thread([console] { console->Serve(std::cin, std::cerr); }).detach();
    return console;
}

} // namespace progsim
