// The simulated unit's command line that swaps media while Kestrix is tried without hardware.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <streambuf>
#include <thread>

#include "KestrixShellSupport.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/Console.h"
#include "tools/progsim/KeyMedia.h"

using namespace kshelltest;

namespace {

TEST(ProgsimConsole, SwapsMediaByCommand) {
    WorkFolder work;
    progsim::ProgrammerUnit unit;
    progsim::Console console(unit);
    const std::string card = work.File("card.img");
    ASSERT_TRUE(progsim::SaveCardImage(card, progsim::MakeBlankCard()));
    work.Write("audit.txt", "DXS*1*2\r\n");

    const std::string usage =
        "commands: base DIR | key FILE | master P1 P2 [O1 O2] | audit FILE | newcard app FILE | newcard "
        "blank|maker | card FILE | keyimage FILE | save FILE | remove [N] | putback | stack FILE|blank | "
        "robot | "
        "list | help";
    const std::string masterPins = "master takes its PINs: P1 P2, or P1 P2 O1 O2 (numbers from 0 to 65535)";
    struct Step {
        std::string line, answer;
        int kind; // of the medium presented afterwards, 0 for none
    };
    const std::vector<Step> steps = {
        {"key Template/User1.US1", "name the working folder first (base DIR)", 0},
        {"putback", "nothing taken off to put back", 0},
        {"master 201 202", "name the working folder first (base DIR)", 0},
        {"base " + work.Path(), "working folder " + work.Path(), 0},
        {"master 201 202", "presented: master key, PINs 201 202, old PINs 0 0", 1},
        {"master 201 202 7 8", "presented: master key, PINs 201 202, old PINs 7 8", 1},
        {"list", "presented: master key, PINs 201 202, old PINs 7 8", 1},
        {"master 201", masterPins, 1},
        {"master 201 202 7", masterPins, 1},
        {"master 201 65536", masterPins, 1},
        {"master 201 -2", masterPins, 1},
        {"master", masterPins, 1},
        {"key " + work.File("Template/User1.US1"),
         "presented: key of kind 1 from " + work.File("Template/User1.US1"), 1},
        {"key " + work.File("Data/Kestr.lng"),
         "cannot make a key: not a configuration file of the working folder " + work.Path() +
             " with a key image: " + work.File("Data/Kestr.lng"),
         1},
        {"audit " + work.File("audit.txt"), "presented: audit key from " + work.File("audit.txt"), 8},
        {"card " + card, "presented: card of kind 32 from " + card, 32},
        {"card " + work.File("audit.txt"), "not a card image: " + work.File("audit.txt"), 32},
        {"keyimage " + card, "not a key saved with save: " + card + " (its memory) with " + card + ".key",
         32},
        {"list", "presented: card of kind 32 from " + card, 32},
        {"save " + work.File("saved.img"),
         "saved: card of kind 32 from " + card + " to " + work.File("saved.img"), 32},
        {"remove", "medium removed", 0},
        {"list", "presented: nothing", 0},
        {"remove", "medium removed", 0},
        {"putback", "presented: card of kind 32 from " + card + " (put back)", 32},
        {"remove", "medium removed", 0},
        {"save " + work.File("none.img"), "nothing presented to save", 0},
        {"audit", "missing file or folder: " + usage, 0},
        {"eject", "unknown command: " + usage, 0},
        {"newcard maker", "presented: maker card", 64},
        {"newcard blank", "presented: blank card", 32},
        {"newcard " + card, "newcard takes blank, maker or app FILE", 32},
        {"newcard app", "newcard takes blank, maker or app FILE", 32},
        {"newcard app " + work.File("Template/Euro1.EU1"),
         "presented: card of kind 64 from " + work.File("Template/Euro1.EU1"), 64},
        {"stack blank", "the unit is not in robot mode (progsim --robot)", 64},
        {"robot", "the unit is not in robot mode (progsim --robot)", 64},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(console.Run(s.line), s.answer) << s.line;
        const auto medium = unit.CurrentMedium();
        EXPECT_EQ(medium ? medium->kind : 0, s.kind) << s.line;
    }
    EXPECT_EQ(work.Read("saved.img"), work.Read("card.img"));
}

// Every new card is a card of its own: the library's serial numbers and the console's new cards
// ("newcard blank", "maker", "app") never share one, as no two real cards do.
TEST(ProgsimConsole, EveryNewCardHasASerialOfItsOwn) {
    std::set<uint32_t> serials;
    for (int n = 0; n < 6; ++n)
        EXPECT_TRUE(serials.insert(progsim::NextCardSerial()).second) << "the library's card " << n;
    WorkFolder work;
    progsim::ProgrammerUnit unit;
    progsim::Console console(unit);
    console.Run("base " + work.Path());
    const std::string app = "newcard app " + work.File("Template/User1.US1");
    for (const std::string& line : std::vector<std::string>{"newcard blank", "newcard blank", "newcard maker",
                                                            "newcard maker", app, app}) {
        ASSERT_EQ(console.Run(line).rfind("presented: ", 0), 0u) << line;
        const auto card = unit.CurrentMedium();
        ASSERT_TRUE(card);
        EXPECT_TRUE(serials.insert(progsim::CardSerial(*card)).second) << line;
    }
}

// A medium taken off with remove part-way through a change comes back with putback as it was when
// it was taken off: what was written to it until then, nothing after.
TEST(ProgsimConsole, PutsBackTheMediumTakenOffAsItWas) {
    WorkFolder work;
    progsim::ProgrammerUnit unit;
    progsim::Console console(unit);
    console.Run("base " + work.Path());
    console.Run("key " + work.File("Template/User1.US1"));
    unit.WithMedium([](progsim::Medium* m) { m->memory[0x31] = 0x7B; });
    const auto taken = unit.CurrentMedium();
    ASSERT_TRUE(taken);
    EXPECT_EQ(console.Run("remove"), "medium removed");
    console.Run("newcard blank");
    EXPECT_EQ(console.Run("putback"),
              "presented: key of kind 1 from " + work.File("Template/User1.US1") + " (put back)");
    const auto again = unit.CurrentMedium();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->memory, taken->memory);
    EXPECT_EQ(again->codes, taken->codes);
}

// A key saved with save is presented again by keyimage as it was, whatever made it: its kind, its
// memory and the codes it accepts (those the program changed too). The saved file holds the memory
// as it is; without what save writes beside it, or with that spoiled, the file is refused.
TEST(ProgsimConsole, PresentsASavedKeyAgainAsItWas) {
    WorkFolder work;
    progsim::ProgrammerUnit unit;
    progsim::Console console(unit);
    console.Run("base " + work.Path());
    work.Write("audit.txt", "DXS*1*2\r\n");
    progsim::Medium bare; // as progsim --kind 2 --memory-size 512 presents it
    bare.kind = 2;
    bare.memory.assign(512, 0xFF);
    const std::string file = work.File("kept.bin");
    struct Case {
        const char* name;
        std::string present; // a console line, or "" for the bare key
        std::string presented;
    };
    const std::vector<Case> cases = {
        {"key of a template, its PINs changed", "key " + work.File("Template/User1.US1"), "key of kind 1"},
        {"master key", "master 201 202 7 8", "key of kind 1"},
        {"audit key", "audit " + work.File("audit.txt"), "audit key"},
        {"bare key of kind 2", "", "key of kind 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.present.empty())
            unit.PresentMedium(bare);
        else
            console.Run(c.present);
        if (c.present.rfind("key ", 0) == 0) {
            unit.WithMedium([](progsim::Medium* m) {
                m->codes.front() = progsim::MakeKeyCode(0x12, 0x34, 0x56, 202, 201);
                m->memory[0x31] = 0x7B;
            });
        }
        const auto saved = unit.CurrentMedium();
        ASSERT_TRUE(saved);
        EXPECT_EQ(console.Run("save " + file).rfind("saved: ", 0), 0u);
        EXPECT_EQ(work.Read("kept.bin"), std::string(saved->memory.begin(), saved->memory.end()));
        console.Run("remove");
        EXPECT_EQ(console.Run("keyimage " + file), "presented: " + c.presented + " from " + file);
        const auto again = unit.CurrentMedium();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->kind, saved->kind);
        EXPECT_EQ(again->memory, saved->memory);
        EXPECT_EQ(again->codes, saved->codes);
        EXPECT_EQ(again->writeNeedsCode, saved->writeNeedsCode);
    }
    const std::string rest = work.Read("kept.bin.key");
    const std::string refused = "not a key saved with save: " + file + " (its memory) with " + file + ".key";
    for (const std::string& spoiled :
         {std::string(), rest.substr(0, rest.find('\n') + 1), rest + "code 12\n", rest + "kind 3\n",
          std::string("kind 64\nwrites-need-code 1\n"), std::string("kind 256\nwrites-need-code 1\n")}) {
        SCOPED_TRACE(spoiled);
        work.Write("kept.bin.key", spoiled);
        EXPECT_EQ(console.Run("keyimage " + file), refused);
    }
    std::filesystem::remove(work.File("kept.bin.key"));
    EXPECT_EQ(console.Run("keyimage " + file), refused);
}

// A unit in robot mode (progsim --robot) takes keys onto its robot's stack from the console; the
// robot puts them on the unit as a programming run asks (DB, DC) and the console lists how it
// sorted them.
TEST(ProgsimConsole, StacksKeysOnTheRobotAndListsThoseTaken) {
    WorkFolder work;
    progsim::UnitOptions options;
    options.robot = true;
    progsim::ProgrammerUnit unit(options);
    progsim::Console console(unit);
    const std::string euro = work.File("Template/Euro1.EU1");
    EXPECT_EQ(console.Run("stack " + euro), "name the working folder first (base DIR)");
    console.Run("base " + work.Path());
    EXPECT_EQ(console.Run("stack " + euro), "stacked: key from " + euro);
    EXPECT_EQ(console.Run("stack blank"), "stacked: blank key");
    EXPECT_EQ(console.Run("stack " + work.File("Data/Kestr.lng")).rfind("cannot make a key: ", 0), 0u);
    EXPECT_EQ(console.Run("robot"), "on the stack: 2 key(s)");
    EXPECT_EQ(console.Run("list"), "presented: nothing");

    // The program's requests: next key, acknowledge, then take it away as good or failed.
    const auto request = [&unit](uint8_t code, uint8_t first, uint8_t second) {
        const uint8_t payload[] = {0x77, code, first, second};
        return unit.GetCommandHandler(code)(unit, payload, sizeof payload).at(0).data;
    };
    const std::vector<uint8_t> keyInPlace = {1, 0}, keyTaken = {0, 1};
    for (const bool good : {true, false}) {
        request(0xDB, 1, 0);
        EXPECT_EQ(request(0xDC, 0, 0), keyInPlace);
        request(0xDB, 0, 0);
        ASSERT_TRUE(unit.CurrentMedium());
        EXPECT_EQ(console.Run("list"),
                  std::string("presented by the robot: ") + (good ? "key from " + euro : "blank key"));
        request(0xDB, 1, good ? 1 : 0);
        EXPECT_EQ(request(0xDC, 0, 0), keyTaken);
        request(0xDB, 0, 0);
        EXPECT_FALSE(unit.CurrentMedium());
    }
    EXPECT_EQ(console.Run("robot"), "taken 1: key from " + euro + ", good\ntaken 2: blank key, failed\n" +
                                        "on the stack: 0 key(s)");
}

// A key or card from a template is as programming leaves it: its three credit records hold the
// template's amounts, in a credit mode, valid (the shipped template leaves its second unused).
TEST(ProgsimConsole, KeyOfATemplateAcceptsItsPinCode) {
    WorkFolder work;
    std::string tmpl = work.Read("Template/User1.US1");
    tmpl.replace(tmpl.find("PASSWORD*0"), 10, "PASSWORD*1193046");
    tmpl.replace(tmpl.find("PIN1*0"), 6, "PIN1*513");
    const std::string file = work.Write("pins.US1", tmpl);
    std::string error;
    const auto key = progsim::Console::KeyFromConfiguration(work.Path(), file, error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(key->memory.size(), 1024u);
    ASSERT_FALSE(key->codes.empty());
    EXPECT_EQ(key->codes.front(), progsim::CodesOf({{0x12, 0x34, 0x56}, 513, 0, 0, 0, false}).front());
    const auto card = progsim::Console::CardFromConfiguration(work.Path(), file, error);
    ASSERT_TRUE(card) << error;
    EXPECT_EQ(progsim::GetTrailer(*card, 2).keyB, progsim::CardKeyFromWords(513, 0));
    for (const uint32_t at : {0x30u, 0x38u, 0x40u}) {
        const uint8_t* record = key->memory.data() + at;
        EXPECT_EQ(record[4], 1) << at;
        EXPECT_EQ(record[6], 1) << at;
        EXPECT_EQ(record[7], 1) << at;
        // On the card the application's key memory starts at block 0 of sector 2 (linear 32).
        const size_t onCard = 2 * 64 + (at - 32) / 48 * 64 + (at - 32) % 48;
        EXPECT_TRUE(std::equal(record, record + 8, card->memory.begin() + static_cast<long>(onCard))) << at;
    }
}

// Lines fed by the test, read by a console serving them on its own thread; the reader waits for
// the next line as it waits on the program's standard input.
class FedLines : public std::streambuf {
public:
    void Feed(const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_pending += text;
        m_changed.notify_all();
    }
    void End() {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

protected:
    int_type underflow() override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pending.empty() || m_ended; });
        if (m_pending.empty())
            return traits_type::eof();
        m_current = std::move(m_pending);
        m_pending.clear();
        setg(m_current.data(), m_current.data(), m_current.data() + m_current.size());
        return traits_type::to_int_type(m_current[0]);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;
    std::string m_current;
    bool m_ended = false;
};

// At the end of the program the unit goes while the console's thread still waits for a line:
// once closed, the console runs no line more, so none reaches the unit that is gone.
TEST(ProgsimConsole, AClosedConsoleRunsNoLineMoreSoTheUnitMayGo) {
    auto unit = std::make_unique<progsim::ProgrammerUnit>();
    progsim::Console console(*unit);
    FedLines lines;
    std::istream in(&lines);
    std::ostringstream out; // the serving thread's until it is joined
    std::thread serving([&] { console.Serve(in, out); });
    lines.Feed("newcard maker\n");
    for (int i = 0; i < 3000 && !unit->CurrentMedium(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(unit->CurrentMedium());
    console.Close();
    unit.reset();
    lines.Feed("remove\nlist\n");
    lines.End();
    serving.join();
    EXPECT_EQ(out.str(), "progsim: presented: maker card\n");
}

} // namespace
