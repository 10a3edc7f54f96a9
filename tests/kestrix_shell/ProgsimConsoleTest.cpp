// The simulated unit's command line that swaps media while Kestrix is tried without hardware.
#include <gtest/gtest.h>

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

    const std::string usage = "commands: base DIR | key FILE | audit FILE | newcard app FILE | newcard "
                              "blank|maker | card FILE | save FILE | remove | list | help";
    struct Step {
        std::string line, answer;
        int kind; // of the medium presented afterwards, 0 for none
    };
    const std::vector<Step> steps = {
        {"key Template/User1.US1", "name the working folder first (base DIR)", 0},
        {"base " + work.Path(), "working folder " + work.Path(), 0},
        {"key " + work.File("Template/User1.US1"),
         "presented: key of kind 1 from " + work.File("Template/User1.US1"), 1},
        {"key " + work.File("Data/Kestr.lng"),
         "cannot make a key: not a configuration file of the working folder " + work.Path() +
             " with a key image: " + work.File("Data/Kestr.lng"),
         1},
        {"audit " + work.File("audit.txt"), "presented: audit key from " + work.File("audit.txt"), 8},
        {"card " + card, "presented: card of kind 32 from " + card, 32},
        {"card " + work.File("audit.txt"), "not a card image: " + work.File("audit.txt"), 32},
        {"list", "presented: card of kind 32 from " + card, 32},
        {"save " + work.File("saved.img"),
         "saved: card of kind 32 from " + card + " to " + work.File("saved.img"), 32},
        {"remove", "medium removed", 0},
        {"list", "presented: nothing", 0},
        {"save " + work.File("none.img"), "nothing presented to save", 0},
        {"audit", "missing file or folder: " + usage, 0},
        {"eject", "unknown command: " + usage, 0},
        {"newcard maker", "presented: maker card", 64},
        {"newcard blank", "presented: blank card", 32},
        {"newcard " + card, "newcard takes blank, maker or app FILE", 32},
        {"newcard app", "newcard takes blank, maker or app FILE", 32},
        {"newcard app " + work.File("Template/Euro1.EU1"),
         "presented: card of kind 64 from " + work.File("Template/Euro1.EU1"), 64},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(console.Run(s.line), s.answer) << s.line;
        const auto medium = unit.CurrentMedium();
        EXPECT_EQ(medium ? medium->kind : 0, s.kind) << s.line;
    }
    EXPECT_EQ(work.Read("saved.img"), work.Read("card.img"));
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

} // namespace
