// The Mifare card command of the real program against the simulated unit: the card is read, the
// dialog opens on its sectors, and the sectors ticked there are written to the card.
#include "kestrix/editors/card/CMifareKeyDlg.h"
#include "kestrix/shell/KestrixCommands.h"
#include "kestrix/shell/dialogs/CMessageDlg.h"
#include "tests/kestrix_shell/KestrixShellSupport.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tools/progsim/CardMedia.h"

#include <QApplication>

using namespace kshelltest;
using kestrix::editors::CMifareKeyDlg;

namespace {

const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_kestrix_mifare_program", true));

TEST(MifareCardCommand, ReadsTheCardAndWritesTheSectorsTickedInTheDialog) {
    WorkFolder work;
    kestrix::InstallationValues installation;
    ASSERT_TRUE(kestrix::InstallationConfig::Load(work.Path(), installation).Ok());
    platform::SetTimeScale(1.0);
    progsim::UnitOptions options;
    options.securityCode = options.passCode = installation.linkCode;
    progsim::ProgrammerUnit unit(options);
    // The maker's card with application 1 in sectors 2 and 3; sectors 4 and 5 free.
    progsim::CardApplication first;
    first.sectors = {2, 3};
    first.keyA = installation.mifareKeyA;
    first.keyB = progsim::CardKeyFromWords(0, 0);
    unit.PresentMedium(progsim::MakeMakerCard(progsim::KindCard, {first}));
    ASSERT_TRUE(unit.Start());
    // Application 2's template: its PINs make the key B of its sectors.
    std::string text = work.Read("Template/User1.US1");
    text.replace(text.find("PIN1*0"), 6, "PIN1*4660").replace(text.find("PIN2*0"), 6, "PIN2*43981");
    const std::string tpl = work.Write("Template/App2.US1", text);
    work.Write("Kestrix.ini", "[Settings]\r\nDriverName=" + unit.TerminalPath() +
                                  "\r\n[Mifare]\r\nTmplTolvAid2=" + tpl +
                                  "\r\n[Config]\r\nNumOfMifareKey=1\r\n");

    Program program(work.Path());
    ASSERT_TRUE(program.Start());
    QString holder, sector2, countAfter;
    QStringList messages;
    bool shown = false;
    std::function<void()> answer = [&] {
        auto* dlg = qobject_cast<CMifareKeyDlg*>(QApplication::activeModalWidget());
        if (!dlg) {
            QTimer::singleShot(20, answer);
            return;
        }
        shown = true;
        holder = dlg->GetDlgItemText(CMifareKeyDlg::IDC_HOLDER);
        platform::ui::GridCtrl& g = *dlg->Grid();
        sector2 = g.GetItemText(2, CMifareKeyDlg::ColApplication);
        for (int sector : {4, 5}) {
            g.SetCheck(sector, CMifareKeyDlg::ColSector, true);
            emit g.checkToggled(sector, CMifareKeyDlg::ColSector, true);
            g.SetItemText(sector, CMifareKeyDlg::ColWrite, dlg->Msg(813));
        }
        // The card write runs in its transfer dialog; the one-line messages it shows are noted
        // and closed.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* message =
                    qobject_cast<kestrix::shell::CMessageDlg*>(QApplication::activeModalWidget())) {
                messages << message->GetDlgItemText(kestrix::shell::CMessageDlg::IDC_TEXT);
                message->EndDialog(platform::ui::IDOK);
            }
        });
        closer.start(20);
        dlg->SendCommand(platform::ui::IDOK);
        closer.stop();
        countAfter = dlg->GetDlgItemText(CMifareKeyDlg::IDC_COUNT);
        dlg->SendCommand(platform::ui::IDCANCEL);
    };
    QTimer::singleShot(0, answer);
    EXPECT_TRUE(program.frame().ExecuteCommand(kestrix::shell::cmd::kMifareKey));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(holder.startsWith("TOLV"));
    EXPECT_EQ(sector2, "Veldro 1");
    EXPECT_EQ(countAfter, "1"); // the count the transfer left
    EXPECT_EQ(messages, QStringList{"1 key(s)/card(s) programmed"}) << messages.join('|').toStdString();
    for (const auto& box : program.boxes().Boxes())
        ADD_FAILURE() << box.text.toStdString();

    // Sectors 4 and 5 carry application 2 now: its keys, its access bytes, and the directory.
    const progsim::Medium card = *unit.CurrentMedium();
    for (int sector : {4, 5}) {
        const progsim::CardTrailer trailer = progsim::GetTrailer(card, sector);
        EXPECT_EQ(trailer.keyA, installation.mifareKeyA) << sector;
        EXPECT_EQ(trailer.keyB, progsim::CardKeyFromWords(0x1234, 0xABCD)) << sector;
        EXPECT_EQ(trailer.access, progsim::ApplicationAccess) << sector;
    }
    const auto directory = progsim::CardDirectory(card);
    EXPECT_EQ(directory[2 * 4], 0x4D);
    EXPECT_EQ(directory[2 * 4 + 1], 0x88);
    program.Quit();
    unit.Stop();
}

} // namespace
