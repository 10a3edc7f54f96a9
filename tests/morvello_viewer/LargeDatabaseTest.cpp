// Reports on a database of a million operations: the window keeps painting and says it is
// working while a report runs, and closing it or choosing another report meanwhile is safe.
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "platform/ui/StdCommands.h"
#include "tests/morvello/LargeDatabase.h"

using namespace morvello;
using namespace viewertest;

namespace {

constexpr int kAdvancedSearchButton = 1006;
constexpr int kKeyCreditCheckButton = 1003;

// Runs the event loop until the pane's run has ended; the longest time between two ticks of a
// 10 ms timer in between.
qint64 LongestStall(CDataDlg& pane) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (!pane.IsRunning() || now > 120000) {
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    return longest;
}

void WaitMs(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class LargeDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"AuditEstesa.mdb-wal", "AuditEstesa.mdb-shm"}) {
            std::filesystem::remove(m_work / file);
        }
        ASSERT_TRUE(CopyLargeDatabase(m_work.Database()));
        ASSERT_TRUE(m_p.Start());
        m_frame = m_p.Open("W");
        ASSERT_NE(m_frame, nullptr);
    }
    // The advanced search over every operation of the database.
    CCriteriaDlg& ShowAdvancedSearch() {
        m_frame->ShowReport(kAdvancedSearchButton, false);
        CCriteriaDlg& criteria = *m_p.doc().m_criteriaPane;
        criteria.Item<QDateEdit>(CCriteriaDlg::IDC_FROM)->setDate(QDate(2026, 5, 31));
        criteria.Item<QDateEdit>(CCriteriaDlg::IDC_TO)->setDate(QDate(2026, 7, 1));
        return criteria;
    }

    WorkFolder m_work;
    Program m_p{m_work.Path()};
    CChildFrame* m_frame = nullptr;
};

} // namespace

TEST_F(LargeDatabase, AReportRunsWhileTheWindowKeepsPaintingAndSaysItIsWorking) {
    CCriteriaDlg& criteria = ShowAdvancedSearch();
    const QString idle = m_p.frame().StatusText();
    criteria.SendCommand(CCriteriaDlg::IDC_RUN);
    CDataDlg& pane = *m_p.doc().m_dataPane;
    ASSERT_TRUE(pane.IsRunning());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_NE(m_p.frame().StatusText(), idle);
    EXPECT_TRUE(m_p.frame().StatusText().contains(Message(kEnglish, 313)))
        << m_p.frame().StatusText().toStdString();
    EXPECT_LT(LongestStall(pane), 100);
    EXPECT_EQ(pane.Rows().RowCount(), kLargeDatabaseRows);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_p.frame().StatusText(), idle);
    EXPECT_EQ(m_p.boxes().Count(), 0);
}

TEST_F(LargeDatabase, ClosingTheWindowOrChoosingAnotherReportDuringARunIsSafe) {
    // Another report while one runs: the running one is dropped.
    ShowAdvancedSearch().SendCommand(CCriteriaDlg::IDC_RUN);
    ASSERT_TRUE(m_p.doc().m_dataPane->IsRunning());
    WaitMs(50);
    QElapsedTimer clock;
    clock.start();
    m_frame->ShowReport(kKeyCreditCheckButton, false);
    // Without waiting for the run (which takes seconds): the engine is interrupted.
    EXPECT_LT(clock.elapsed(), 1000);
    WaitMs(100);
    EXPECT_EQ(m_p.doc().m_dataPane->Report(), 4);

    // The same report again while it runs, then the window closes.
    CCriteriaDlg& criteria = ShowAdvancedSearch();
    criteria.SendCommand(CCriteriaDlg::IDC_RUN);
    WaitMs(50);
    criteria.SendCommand(CCriteriaDlg::IDC_RUN);
    ASSERT_TRUE(m_p.doc().m_dataPane->IsRunning());
    WaitMs(50);
    QPointer<CChildFrame> frame(m_frame);
    clock.restart();
    EXPECT_TRUE(m_p.frame().ExecuteCommand(platform::ui::StdCommand::FileClose));
    WaitMs(200);
    EXPECT_LT(clock.elapsed(), 1200);
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_p.boxes().Count(), 0);
}
