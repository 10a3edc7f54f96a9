// The transfer dialog running the program's worker against the simulated unit: the dialog opens,
// the worker talks to the unit through the real serial layer, its messages come up over the
// dialog, End stops it, and the dialog closes when the worker is done.
#include "OperationsFixture.h"

#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/shell/CProgTransferDlg.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/SettingsServices.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "platform/ui/UiText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

using namespace kestrix::shell;
using namespace kestrix::operations;
using opstest::OperationsTest;
using platform::ui::ScriptedMessageBoxes;

class TransferDialog : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        m_settings.LoadSettings(m_folder.Path());
    }
    TransferContext Context() { return TransferContext{m_messages, m_services, m_installation, m_boxes}; }
    std::string BoxText(size_t i) const { return m_boxes.Boxes().at(i).text.toStdString(); }

    KestrixSettings m_settings{"VOXTANDU"};
    SettingsServices m_services{m_settings, m_messages};
    ScriptedMessageBoxes m_boxes;
};

TEST_F(TransferDialog, ProgrammerInformationEndToEnd) {
    StartUnit();
    m_settings.driverName = m_unit->TerminalPath();
    CProgTransferDlg dlg(Context(), m_settings.driverName, nullptr, 1);
    dlg.DoModal(CodeProgrammerInfo);

    EXPECT_TRUE(dlg.WorkerFinished());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.IsSuccess(), 1);
    EXPECT_EQ(dlg.GetProgrammerKind(), 0);
    EXPECT_EQ(dlg.GetIdentification(), "C PROGSIM 1.0");
    EXPECT_EQ(m_boxes.Count(), 0);
    EXPECT_EQ(dlg.windowTitle(), "Data transfer");
    EXPECT_EQ(dlg.GetDlgItemText(CDataTransferDlg::IDC_END), "&End");
    EXPECT_FALSE(dlg.GetDlgItem(platform::ui::IDCANCEL)->isVisible());
    // The worker wrote both settings files at its end.
    EXPECT_NE(m_folder.Read("Kestrix.ini").find("DriverName=" + m_unit->TerminalPath() + "\r\n"),
              std::string::npos);
    EXPECT_NE(m_folder.Read("KestrStd.ini"), "<missing>");

    // The warning line: text colour until the first tick, then alternating at each tick.
    const QColor text = QPalette().color(QPalette::WindowText);
    dlg.OnTimer(1);
    const QColor first = CProgTransferDlg::WarningColour();
    dlg.OnTimer(1);
    EXPECT_NE(first, text);
    EXPECT_EQ(CProgTransferDlg::WarningColour(), text);
}

TEST_F(TransferDialog, MissingPortClosesWithOneMessage) {
    CProgTransferDlg dlg(Context(), "/dev/kestrix-no-such-port", nullptr, 1);
    dlg.DoModal(CodeProgrammerInfo);
    EXPECT_EQ(dlg.IsSuccess(), 0);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(BoxText(0), "Cannot open the serial port");
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_NE(m_folder.Read("Kestrix.ini"), "<missing>"); // the settings are saved all the same
}

TEST_F(TransferDialog, WrongUnitAndSilentUnit) {
    struct Case {
        std::string identification;
        bool silent;
        int32_t op;
        std::vector<std::string> boxes;
    };
    const std::vector<Case> cases = {
        {"F unit",
         false,
         CodeReadKey,
         {"This programmer unit cannot be used\nwith this program.", "Reading failed"}},
        {"C unit", true, CodeProgrammerInfo, {"Programmer unit not identified"}},
    };
    for (const Case& c : cases) {
        progsim::UnitOptions options;
        options.identification = c.identification;
        StartUnit(options, c.silent ? 0.01 : 0.2);
        if (c.silent)
            m_unit->InjectFault(progsim::Fault::Silence, 1000);
        m_boxes.Clear();
        CProgTransferDlg dlg(Context(), m_unit->TerminalPath(), nullptr, 1);
        dlg.DoModal(c.op);
        EXPECT_EQ(dlg.IsSuccess(), 0);
        ASSERT_EQ(m_boxes.Count(), static_cast<int>(c.boxes.size())) << c.identification;
        for (size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_EQ(BoxText(i), c.boxes[i]);
        EXPECT_EQ(m_boxes.Boxes().back().type, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
        EXPECT_FALSE(dlg.isVisible());
        m_unit->Stop();
    }
}

TEST_F(TransferDialog, EndStopsAWaitOnAUnitThatKeepsAnsweringAndEscapeDoesNot) {
    StartUnit();
    m_unit->SetStatusFlags(1, 0);
    m_settings.robot = 1;
    CProgTransferDlg dlg(Context(), m_unit->TerminalPath(), nullptr, 1);
    const QString waiting = platform::ui::FromCp1252(m_messages.Get(724));
    bool escapeTried = false, stillOpenAfterEscape = false;
    int ends = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dlg.GetDlgItemText(CDataTransferDlg::IDC_STATUS) != waiting)
            return;
        if (!escapeTried) {
            escapeTried = true;
            static_cast<QDialog&>(dlg).reject(); // Escape: ignored while the worker runs
            stillOpenAfterEscape = dlg.isVisible();
            return;
        }
        if (ends < 2) { // twice is the same as once
            ++ends;
            dlg.SendCommand(CDataTransferDlg::IDC_END);
        }
    });
    poll.start(2);
    dlg.DoModal(CodeProgram);
    poll.stop();

    EXPECT_TRUE(escapeTried);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_GE(ends, 1);
    EXPECT_EQ(dlg.IsSuccess(), 0);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(BoxText(0), "0 key(s)/card(s) done out of 1");
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(TransferDialog, AutomaticAuditReadingWaitsBehindTheWarningLineUntilEnd) {
    StartUnit();
    m_unit->RemoveMedium();
    m_settings.driverName = m_unit->TerminalPath();
    CProgTransferDlg dlg(Context(), m_settings.driverName, nullptr, 1);
    // End once the reading has gone round at least once without a key (its link ended with
    // finis) and waits behind its warning line again.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        if (dlg.GetDlgItem(CDataTransferDlg::IDC_WARNING)->isVisibleTo(&dlg) &&
            m_unit->Counters().finis >= 1) {
            poll.stop();
            dlg.OnEnd();
        }
    });
    poll.start(10);
    dlg.DoModal(CodeAutoAuditRead);

    EXPECT_TRUE(dlg.WorkerFinished());
    EXPECT_EQ(dlg.IsSuccess(), 0);
    EXPECT_EQ(dlg.windowTitle().toStdString(), Text(738));
    EXPECT_EQ(dlg.GetDlgItemText(CDataTransferDlg::IDC_WARNING).toStdString(), Text(737));
    EXPECT_TRUE(dlg.GetDlgItem(CDataTransferDlg::IDC_WARNING)->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.GetDlgItem(CDataTransferDlg::IDC_STATUS)->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.GetDlgItem(CDataTransferDlg::IDC_PROGRESS)->isVisibleTo(&dlg));
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(BoxText(0), Text(736));
    EXPECT_GE(m_unit->Counters().finis, 1);
}

// End pressed while the worker writes a key or card: the dialog says on its warning line, which
// the link's status texts leave alone, that the medium is finished first; pressed when nothing is
// being written, it says nothing of the kind.
TEST_F(TransferDialog, EndWhileAMediumIsWrittenSaysItIsFinishedFirst) {
    const struct {
        MediumUnderWay medium;
        const char* text;
    } cases[] = {
        {MediumUnderWay::Key, "End pressed: this key is finished first, then the run stops."},
        {MediumUnderWay::Card, "End pressed: this card is finished first, then the run stops."},
        {MediumUnderWay::None, ""},
    };
    for (const auto& c : cases) {
        CProgTransferDlg dlg(Context(), "/dev/null", nullptr, 1);
        dlg.SetMediumUnderWay(c.medium);
        dlg.OnEnd();
        EXPECT_EQ(dlg.StopFlag().load(), 1);
        EXPECT_EQ(dlg.GetDlgItemText(CDataTransferDlg::IDC_WARNING).toStdString(), c.text);
        EXPECT_EQ(dlg.GetDlgItem(CDataTransferDlg::IDC_WARNING)->isVisibleTo(&dlg), *c.text != '\0');
        EXPECT_EQ(dlg.GetDlgItem(CDataTransferDlg::IDC_STATUS)->isVisibleTo(&dlg), *c.text == '\0');
    }
}

// The worker's questions on the real boxes, as the operator meets them: a key read that may be the
// key of a change kept in doubt. Enter on each question keeps the note: whether it is the key (No,
// the default); once Yes is clicked, whether to count what the key shows (Cancel) or the
// confirmation of a drop (No). Nothing is logged or counted, and the note stays as it was.
TEST_F(TransferDialog, EnterOnEveryQuestionOfAReadingKeepsTheNote) {
    const struct {
        const char* name;
        int32_t credit;
        uint8_t mark;
        bool yesFirst; // Yes clicked on whether it is the key
        QStringList answers;
    } cases[] = {{"a look-alike: whether it is the key", 1700, 9, false, {"No"}},
                 {"it is the key, part of the change: whether to count it", 1700, 9, true, {"Yes", "Cancel"}},
                 {"it is the key, as it was: the drop confirmed", 1200, 5, true, {"Yes", "No"}}};
    StartUnit();
    m_settings.driverName = m_unit->TerminalPath();
    // The program's settings are saved in the working folder: the test's own, with the key
    // descriptions the reading needs.
    std::filesystem::copy(opstest::kData + "/KeyDesc", m_folder.File("KeyDesc"));
    m_settings.workDir = m_folder.Path();
    m_settings.idFile = m_folder.File("KeyDesc/IdKey.txt");
    m_settings.reportPath = m_folder.File("Data/Report.txt");
    const std::string records = InDoubtRecords::PathBeside(m_settings.reportPath);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(records);
        {
            InDoubtRecords file(records);
            int number = 0;
            ASSERT_TRUE(file.Add(CreditAdded(), number));
        }
        const std::string kept = m_folder.Read("Data/InDoubt.txt");
        const std::string log = m_folder.Read("Data/Report.txt");
        m_unit->PresentMedium(MarkedKey(c.credit, c.mark));
        QStringList answers, texts;
        QTimer presser;
        presser.setInterval(10);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            texts << box->text();
            QObject::connect(box, &QMessageBox::buttonClicked,
                             [&](QAbstractButton* b) { answers << b->text().remove('&'); });
            if (c.yesFirst && answers.isEmpty())
                box->button(QMessageBox::Yes)->click();
            else {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &enter);
            }
        });
        presser.start();
        platform::ui::QtMessageBoxes real;
        kestrix::CMemVarList list;
        CProgTransferDlg dlg(TransferContext{m_messages, m_services, m_installation, real},
                             m_settings.driverName, &list, 1);
        dlg.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        dlg.DoModal(CodeReadKey);
        presser.stop();
        EXPECT_TRUE(dlg.WorkerFinished());
        EXPECT_EQ(answers, c.answers) << texts.join("\n---\n").toStdString();
        EXPECT_EQ(m_folder.Read("Data/InDoubt.txt"), kept);
        EXPECT_EQ(m_folder.Read("Data/Report.txt"), log);
        EXPECT_EQ(m_settings.totals[TotalNcuAdded], 0);
    }
}
