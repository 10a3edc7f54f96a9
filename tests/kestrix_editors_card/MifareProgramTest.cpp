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

// One card, then a run of three: the operator swaps the card while the program asks for the
// next one, and each card gets the sectors ticked.
TEST(MifareCardCommand, ReadsTheCardAndWritesTheSectorsTickedInTheDialog) {
    for (int cards : {1, 3}) {
        SCOPED_TRACE(cards);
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
        first.keyA = *installation.mifareKeyA;
        first.keyB = progsim::CardKeyFromWords(0, 0);
        const progsim::Medium blank = progsim::MakeMakerCard(progsim::KindCard, {first});
        unit.PresentMedium(blank);
        ASSERT_TRUE(unit.Start());
        // Application 2's template: its PINs make the key B of its sectors.
        std::string text = work.Read("Template/User1.US1");
        text.replace(text.find("PIN1*0"), 6, "PIN1*4660").replace(text.find("PIN2*0"), 6, "PIN2*43981");
        const std::string tpl = work.Write("Template/App2.US1", text);
        work.Write("Kestrix.ini", "[Settings]\r\nDriverName=" + unit.TerminalPath() +
                                      "\r\n[Mifare]\r\nTmplTolvAid2=" + tpl +
                                      "\r\n[Config]\r\nNumOfMifareKey=" + std::to_string(cards) + "\r\n");

        Program program(work.Path());
        ASSERT_TRUE(program.Start());
        // Each question for the next card: the card written is taken away, the next put on.
        std::vector<progsim::Medium> written;
        QStringList questions;
        program.boxes().WhileShown([&](const QString& box) {
            questions << box;
            written.push_back(*unit.CurrentMedium());
            unit.PresentMedium(blank);
        });
        for (int k = 1; k < cards; ++k)
            program.boxes().QueueAnswer(platform::ui::IDOK);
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
            // The card write runs in its transfer dialog; the one-line messages it shows are
            // noted and closed.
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
        EXPECT_EQ(countAfter, QString::number(cards)); // the count the transfer left
        EXPECT_EQ(messages, QStringList{QStringLiteral("%1 key(s)/card(s) programmed").arg(cards)})
            << messages.join('|').toStdString();
        ASSERT_EQ(questions.size(), cards - 1) << questions.join('|').toStdString();
        for (int k = 0; k < cards - 1; ++k)
            EXPECT_TRUE(questions[k].startsWith(QString::number(k + 1))) << questions[k].toStdString();
        EXPECT_EQ(program.boxes().Unexpected(), 0);
        EXPECT_EQ(program.boxes().Count(), cards - 1);

        // Sectors 4 and 5 of every card carry application 2 now: its keys, its access bytes, and
        // the directory.
        written.push_back(*unit.CurrentMedium());
        ASSERT_EQ(written.size(), static_cast<size_t>(cards));
        for (const progsim::Medium& card : written) {
            for (int sector : {4, 5}) {
                const progsim::CardTrailer trailer = progsim::GetTrailer(card, sector);
                EXPECT_EQ(trailer.keyA, *installation.mifareKeyA) << sector;
                EXPECT_EQ(trailer.keyB, progsim::CardKeyFromWords(0x1234, 0xABCD)) << sector;
                EXPECT_EQ(trailer.access, progsim::ApplicationAccess) << sector;
            }
            const auto directory = progsim::CardDirectory(card);
            EXPECT_EQ(directory[2 * 4], 0x4D);
            EXPECT_EQ(directory[2 * 4 + 1], 0x88);
        }
        program.Quit();
        unit.Stop();
    }
}

} // namespace
