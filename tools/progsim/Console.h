#pragma once
// A small command line for swapping the medium the simulated unit presents while a program talks
// to it. One command per line:
//   base DIR                  the Kestrix working folder whose descriptions and installation
//                             file "key" and "newcard app" use
//   key FILE                  present an ordinary key as programming from the configuration
//                             file (a template) leaves it
//   master P1 P2 [O1 O2]      present a master key: an access key of type 26 with its master
//                             flag, current PINs P1 P2 and old PINs O1 O2 (default 0 0)
//   audit FILE                present an audit key holding the text file as its audit data
//   newcard app FILE          present a card of the maker carrying its first application as
//                             programming from the configuration file leaves it
//   newcard blank|maker       present a blank card, or a card the maker initialised (card
//                             holder's items, no application)
//   card FILE                 present a card from a card image file
//   keyimage FILE             present a key saved with "save FILE" again, as it was saved
//   save FILE                 write the presented medium to the file (a card as a card image,
//                             another medium as a key image: its memory as it is, its kind and
//                             codes in FILE.key)
//   remove                    take the medium away
//   remove N                  take the medium away just before the Nth request from now is
//                             served (fault TakeMedium after the requests served until then)
//   stack FILE|blank          (a unit in robot mode) put a key as "key FILE" makes it, or a
//                             blank key, on the robot's stack
//   robot                     (robot mode) the keys the robot has taken away, good or failed,
//                             and how many are left on its stack
//   list                      show what is presented
//   help                      the commands and what each medium allows
// Answers go to the output stream, one line each (help and robot: several).
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace progsim {

class Console {
public:
    explicit Console(ProgrammerUnit& unit) : m_unit(unit) {}

    // Runs one command line; returns the answer (one line).
    std::string Run(const std::string& line);
    // Runs every line of the stream until it ends or the console is closed.
    void Serve(std::istream& in, std::ostream& out);
    // Waits for a line being run to end; no line runs afterwards, so the unit may go.
    void Close();

    // A key as programming from the configuration file leaves it, laid out by its key
    // description under the base folder, with the codes of the configuration; and a card of the
    // maker carrying the application programmed from it (empty with a reason on failure).
    static std::optional<Medium> KeyFromConfiguration(const std::string& baseFolder, const std::string& path,
                                                      std::string& error);
    static std::optional<Medium> CardFromConfiguration(const std::string& baseFolder, const std::string& path,
                                                       std::string& error);

    // The PINs of "master P1 P2 [O1 O2]": two or four numbers from 0 to 65535, else nullopt.
    static std::optional<MasterPins> ParseMasterPins(const std::string& text);

private:
    // After a "remove N" has played, the medium it took becomes the one "putback" presents.
    void NoteMediumTaken();

    ProgrammerUnit& m_unit;
    std::mutex m_serving; // held while Serve runs a line
    bool m_closed = false;
    std::string m_base;
    std::string m_presented = "nothing";
    // The medium last taken off with "remove", as it was then, and what it was presented as.
    std::optional<Medium> m_removed;
    std::string m_removedAs;
    // "remove N": the unit's count of requests once the medium is taken.
    std::optional<int> m_removeAt;
};

// Runs the first lines given (a command line's own commands), then serves the program's standard
// input with the same console on a thread of its own (returns once the first lines have run).
// The thread may wait for input for ever: close the console before the unit goes.
std::shared_ptr<Console> ServeStandardInput(ProgrammerUnit& unit, std::vector<std::string> firstLines = {});

} // namespace progsim
