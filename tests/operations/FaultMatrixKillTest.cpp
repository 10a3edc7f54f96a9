// Every operation that writes a key or card, run in a process of its own and killed (SIGKILL) while
// the unit holds the answer of one of its requests (the request done on the medium, its answer not
// yet sent): a share of the requests, every kShare-th from an offset that moves from one operation
// to the next, so that every request number has its kill in some operations and each operation
// has kills all through its run (early, midway and late, in every one of its phases). Then the
// program is started again as it starts after a crash (the settings as the run last saved them, the
// changes in doubt settled at start, the counter moved past their marks), and the medium in doubt
// read as the operator is told to, answered as one who holds it would.
//
// After the start each change that moved is recorded exactly once: a medium holding the change
// whole is in the log and the totals (a prefix of the clean run's lines, the totals moved by them)
// or in one note naming its change; one holding part of it is noted; one holding none of it is not
// counted. Then the reading settles the note by what the medium holds, as the fault matrix holds
// any reading to it (FaultMatrixBase::CheckReading): counted on the change's own mark or the
// holder's word, dropped only on their word (or a card's serial number when it holds what it held
// before), kept where it holds part; its boxes say so.
//
// A run is counted between its requests, so none of these kills lands inside a count: those are
// ChangesInDoubt.AKeyCreditRunKilledAtAnyMomentLeavesNoChangeUnrecorded's, at each step of one.
//
// A run under load can make more requests than a clean one (an answer the unit gave late is asked
// again): each operation goes on killing until a run ends before the request it was to be killed
// at, so no outcome hangs on the machine's speed.
#include "FaultMatrix.h"

#include "platform/core/TextFile.h"

#include <csignal>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace faultmatrix;

namespace {

// One request in kShare is killed in each run: a kill costs the run's waits up to it (a fifth of a
// second to most of one), which over every request of every operation comes to minutes.
constexpr int kShare = 2;

} // namespace

class KillMatrix : public FaultMatrixBase, public ::testing::WithParamInterface<Op> {
protected:
    // The settings as the program saves them: the totals and the marks' counter.
    std::string SettingsFile() const { return m_folder.File("Data/Saved.txt"); }
    void SaveSettings(const WorkerSettings& settings) const {
        std::string text;
        for (const int32_t t : settings.totals)
            text += std::to_string(t) + "\n";
        text += std::to_string(settings.antyCopy) + "\n";
        platform::WriteFileAtomic(SettingsFile(), text);
    }
    void LoadSettings(WorkerSettings& settings) const {
        const auto lines = platform::SplitLines(platform::ReadFileBytes(SettingsFile()).value_or(""));
        ASSERT_EQ(lines.size(), settings.totals.size() + 1);
        for (size_t i = 0; i < settings.totals.size(); ++i)
            settings.totals[i] = std::stoi(lines[i]);
        settings.antyCopy = static_cast<uint8_t>(std::stoi(lines.back()));
    }

    // The operation run in a child process killed at `request`, the next start and the medium's
    // reading checked. False when the run ended before it came to the request.
    bool KillAt(Op op, int request);

    std::atomic<int> m_requestsServed{0};
    std::atomic<int> m_killAt{0};
    std::atomic<pid_t> m_child{0};
    int m_killed = 0, m_countedAtStart = 0, m_noted = 0, m_firstNotes = 0;
    bool m_endedDone = false; // the run that was not killed ended done
};

bool KillMatrix::KillAt(Op op, int request) {
    const std::string name = "killed at request " + std::to_string(request);
    m_case = OpName(op) + " | " + name;
    SCOPED_TRACE(name);
    if (m_unit)
        m_unit->Stop();
    const std::vector<progsim::Medium> initial = InitialMedia(op);
    progsim::UnitOptions options;
    options.robot = op == Op::Robot;
    m_requestsServed = 0;
    m_killAt = request;
    // Told once the request is done on the medium, before its answer goes out: the run cannot go
    // past it before it is killed.
    options.log = [this](const std::string& line) {
        if (line.rfind("command ", 0) != 0 || ++m_requestsServed != m_killAt.load())
            return;
        while (m_child.load() == 0)
            std::this_thread::yield();
        if (const pid_t child = m_child.load(); child > 0)
            ::kill(child, SIGKILL);
    };
    StartUnit(options, m_timeScale);
    const std::string path = m_unit->TerminalPath();
    m_clock = [] { return LocalTime(2026, 3, 2, 10, 0, 0); };
    if (IsCard(op))
        ProgramCardSectorTable().ClearCardLayout();
    if (op == Op::Robot)
        m_unit->Robot()->Stack({initial.front()});
    else
        m_unit->PresentMedium(initial.front());
    m_app.settings = m_base;
    m_app.settings.robot = op == Op::Robot ? 1 : 0;
    m_app.operations.clear();
    m_host.boxes.clear();
    m_host.messageDlgs.clear();
    m_host.answerFor = nullptr;
    std::filesystem::remove(m_folder.File("Data/Report.txt"));
    std::filesystem::remove(InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt")));
    SaveSettings(m_app.settings);

    // The unit serves from this process: the operator's swap of keys, asked for in the child, is
    // made here. The child asks through its end of the pair and waits for the word that it is done.
    int swap[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, swap), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        InForkedRun();
        ::close(swap[0]);
        m_app.onSave = [this] { SaveSettings(m_app.settings); };
        m_host.onBox = [this, asked = swap[1]](const std::string& text) {
            if (text.find(Text(122)) == std::string::npos)
                return;
            char c = 1;
            if (::send(asked, &c, 1, MSG_NOSIGNAL) == 1)
                (void)::recv(asked, &c, 1, 0);
        };
        m_host.onStatus = nullptr;
        const Performed performed = Perform(op, path);
        ::_exit(performed.success ? 0 : 1);
    }
    ::close(swap[1]);
    if (child < 0) {
        ::close(swap[0]);
        ADD_FAILURE() << "no process for the run";
        return false;
    }
    m_child = child;
    std::vector<progsim::Medium> worked; // media the operation is done with
    std::thread swapper([&, asked = swap[0]] {
        size_t next = 1;
        char c = 0;
        while (::recv(asked, &c, 1, 0) == 1) {
            if (next < initial.size()) {
                if (std::optional<progsim::Medium> done = m_unit->CurrentMedium())
                    worked.push_back(*done);
                m_unit->PresentMedium(initial[next++]);
            }
            if (::send(asked, &c, 1, MSG_NOSIGNAL) != 1)
                break;
        }
    });
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, 0);
    m_child = 0;
    m_killAt = 0;
    swapper.join(); // the child gone, its end of the pair is closed
    ::close(swap[0]);
    EXPECT_EQ(waited, child);
    // A run that ended by itself before the request is the end of the kills; one that ended at it
    // (its last request, whose answer it does not wait for) is checked as any.
    if (WIFEXITED(status) && m_requestsServed.load() < request) {
        m_endedDone = WEXITSTATUS(status) == 0;
        return false;
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || WIFEXITED(status)) << status;
    m_killed += killed;

    Outcome o;
    o.killed = true;
    o.told = Told::Unknown;
    std::optional<progsim::Medium> last = m_unit->CurrentMedium();
    if (op == Op::Robot) {
        progsim::KeyRobot& robot = *m_unit->Robot();
        if (!robot.Taken().empty())
            last = robot.Taken().front().medium;
        else if (robot.KeysLeft() == 1)
            last = initial.front(); // never put on the unit
    }
    o.media = worked;
    if (last)
        o.media.push_back(*last);
    for (size_t i = o.media.size(); i < initial.size(); ++i)
        o.media.push_back(initial[i]); // never presented
    EXPECT_EQ(o.media.size(), m_initial.size());
    if (o.media.size() != m_initial.size())
        return true;

    // The next start: the settings as saved, what the run was counting finished, what it was
    // writing kept as unknown, the counter moved past the marks it may have given.
    WorkerSettings saved = m_base;
    LoadSettings(saved);
    const std::string report = m_folder.File("Data/Report.txt");
    {
        InDoubtRecords records(InDoubtRecords::PathBeside(report));
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        const InDoubtRecords::Settling settling = records.SettleAtStart(report, saved.totals);
        EXPECT_TRUE(settling.logFailure.empty() && settling.leftCounting.empty()) << settling.logFailure;
        m_countedAtStart += static_cast<int>(settling.counted.size());
        if (const std::optional<uint8_t> counter = records.CounterAfterStart(settling, saved.antyCopy))
            saved.antyCopy = *counter;
        EXPECT_TRUE(records.FinishSettling(settling)) << records.SaveFailure();
    }
    m_app.settings = m_base;
    m_app.settings.totals = saved.totals;
    m_app.settings.antyCopy = saved.antyCopy;
    for (const std::string& line : ReportLines(report))
        o.log.push_back(Fields(line));
    o.totals = saved.totals;
    o.notes = Notes();
    o.counter = saved.antyCopy;
    m_noted += !o.notes.empty();

    // What each medium holds of its change: a table write's application on its own (its line
    // stands for the application's sectors).
    const bool table = op == Op::TableWrite || op == Op::AddApplication;
    std::vector<Held> held;
    std::string state;
    for (size_t i = 0; i < o.media.size(); ++i) {
        held.push_back(
            table ? CompareSectors(o.media[i], m_clean.media[i], m_initial[i],
                                   [&](int sector) { return m_applicationSectors.count(sector) > 0; })
                  : Compare(o.media[i], m_clean.media[i], m_initial[i],
                            m_masterAsRead ? &*m_masterAsRead : nullptr));
        state += held.back() == Held::Whole  ? "whole "
                 : held.back() == Held::None ? "none "
                                             : "part(" + Differences(o.media[i], m_clean.media[i]) + ") ";
    }
    const size_t counted = o.log.size();
    std::ostringstream summary;
    summary << (killed ? "killed" : "ended") << ", media " << state << ", logged " << counted << ", noted "
            << o.notes.size() << ", totals " << Show(o.totals);
    SCOPED_TRACE(summary.str());
    std::string broken;
    const Expect expect = [&](bool condition, const char* what) {
        if (!condition) {
            if (broken.find(what) == std::string::npos)
                broken += std::string(what) + "; ";
            ADD_FAILURE() << what;
        }
    };

    // The log and the totals: a prefix of the clean run's media, together.
    expect(counted <= m_clean.log.size(), "more lines logged than a clean run");
    const size_t n = std::min(counted, m_clean.log.size());
    expect(std::vector<std::string>(m_clean.log.begin(), m_clean.log.begin() + static_cast<long>(n)) == o.log,
           "log lines differ from the clean run's");
    Totals expected = m_base.totals;
    for (size_t t = 0; t < expected.size(); ++t)
        expected[t] += m_perMedium[t] * static_cast<int32_t>(counted);
    expect(o.totals == expected, "totals differ from the media counted");
    for (size_t i = 0; i < n; ++i)
        expect(held[i] == Held::Whole, "a medium counted without its whole change");
    // The medium after the last counted: its change, whole or in part, is noted; the media after it
    // were not written.
    expect(o.notes.size() <= 1, "more than one note");
    const InDoubtRecords::Record* note =
        o.notes.size() == 1 && counted < o.media.size() ? &o.notes[0] : nullptr;
    expect(counted < o.media.size() || o.notes.empty(), "a note left with every medium counted");
    if (counted < o.media.size()) {
        expect(held[counted] == Held::None || note, "a change that moved neither counted nor noted");
        // A card credit notes its change before the groups ahead of the credit's, whose values it
        // writes as they are, and names it again (amount, credit and totals) once the credit's group
        // has set them: a run killed in between leaves the first note, of a change that moves
        // nothing, on a card that holds none of it.
        const bool firstNote = note && CreditOperation(op) >= 0 && IsCard(op) && note->amount == 0 &&
                               note->delta == Totals{} && held[counted] == Held::None;
        m_firstNotes += firstNote;
        if (note && !firstNote)
            CheckNote(op, *note, counted, expect);
    }
    for (size_t i = counted + 1; i < held.size(); ++i)
        expect(held[i] == Held::None, "a medium after the one in doubt was changed");

    // The medium in doubt read, answered as its holder would.
    if (counted < o.media.size()) {
        AnswerAsHolder(op, held[counted]);
        const Reading reading = ReadAsTold(op, o.media[counted]);
        m_host.answerFor = nullptr;
        if (KnownBySerial(op))
            for (const std::string& box : reading.boxes)
                expect(WithoutPlaceInTheRun(box).rfind(WhetherQuestion(op), 0) != 0,
                       "a card its serial number proves was asked whether it is the card");
        CheckReading(op, o, counted, held[counted], note, reading, expect);
    }
    if (!broken.empty()) {
        ++m_inconsistent;
        std::cout << "inconsistent: " << m_case << " | " << summary.str() << " | " << broken << "\n";
    }
    return true;
}

TEST_P(KillMatrix, EveryChangeThatMovedIsRecordedOnce) {
    const Op op = GetParam();
    RunClean(op);
    if (HasFatalFailure())
        return;
    m_initialUserCode = InitialUserCode(op);
    const int offset = static_cast<int>(op) % kShare;
    int lastKilled = 0;
    for (int request = 1 + offset;; request += kShare) {
        const bool came = KillAt(op, request);
        if (HasFatalFailure() || !came)
            break;
        lastKilled = request;
    }
    // The run that was not killed ended done, before the request it was to be killed at: the share
    // of every request of a whole run had its kill. (A run under load may make more requests than
    // the clean run, and the clean run more than another: its count is no bound.)
    EXPECT_TRUE(m_endedDone) << "the run that was not killed did not end done";
    EXPECT_GT(lastKilled, 5);
    std::cout << OpName(op) << ": " << m_clean.requests << " requests, " << m_killed << " killed, "
              << m_countedAtStart << " counted at start, " << m_noted << " left noted (" << m_firstNotes
              << " first notes of a card credit), " << m_inconsistent << " inconsistent\n";
}

namespace {

std::string KillName(const ::testing::TestParamInfo<Op>& info) {
    return OpName(info.param);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(KilledAtEachRequest, KillMatrix, ::testing::ValuesIn(AllOps()), KillName);
