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
         "cannot make a key: not a configuration file of the working folder " + work.Path() + ": " +
             work.File("Data/Kestr.lng"),
         1},
        {"audit " + work.File("audit.txt"), "presented: audit key from " + work.File("audit.txt"), 8},
        {"card " + card, "presented: card of kind 32 from " + card, 32},
        {"card " + work.File("audit.txt"), "not a card image: " + work.File("audit.txt"), 32},
        {"list", "presented: card of kind 32 from " + card, 32},
        {"remove", "medium removed", 0},
        {"list", "presented: nothing", 0},
        {"audit",
         "missing file or folder: commands: base DIR | key FILE | audit FILE | card FILE | newcard "
         "blank|maker | "
         "remove | list | help",
         0},
        {"eject",
         "unknown command: commands: base DIR | key FILE | audit FILE | card FILE | newcard blank|maker | "
         "remove | "
         "list | help",
         0},
        {"newcard maker", "presented: maker card", 64},
        {"newcard blank", "presented: blank card", 32},
        {"newcard " + card, "newcard takes blank or maker", 32},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(console.Run(s.line), s.answer) << s.line;
        const auto medium = unit.CurrentMedium();
        EXPECT_EQ(medium ? medium->kind : 0, s.kind) << s.line;
    }
}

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
}

} // namespace
