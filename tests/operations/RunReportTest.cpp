// What the end of a run shows and hands back, for the outcomes an operation can leave: the
// operation itself is scripted, the port is the simulated unit's.
#include "OperationsFixture.h"

using namespace kestrix::operations;
using opstest::OperationsTest;

namespace {

// Runs the worker from InitInstance through Run for a table of scripted outcomes and checks what
// the operator is told and what is handed back. Each row gives an operation, the robot setting and
// a requested count. ScriptedWorker replaces just the operation itself, so the closing messages
// come from CKestrThread. The fixture's host collects the boxes and dialogs, while the
// TransferData handed to the worker carries the success flag and the count left.
struct Outcome {
    uint8_t result;
    uint8_t statusCode;
    std::string statusText;
    int processed;
};

// The program's worker with the operation replaced by a scripted outcome.
class ScriptedWorker : public CKestrThread {
public:
    ScriptedWorker(const kestrix::MessageTable& messages, ApplicationServices& application, Outcome outcome)
        : CKestrThread(messages, application), m_outcome(std::move(outcome)) {}

protected:
    // MessagesOf doubles as the test for a known operation: when it has no messages for the code,
    // as with 15 in the table, the script is ignored and the base class answers. That is why the
    // row for 15 expects a failure although its scripted result is kResultOk.
    uint8_t RunOperation(int32_t operation, int& success, int& error, int& stop) override {
        if (!MessagesOf(operation, success, error, stop))
            return CKestrThread::RunOperation(operation, success, error, stop); // the worker's own answer
        // One call per key, so the worker's own counter reaches the scripted number and its
        // closing messages can say "1 of 3" or "2 ... out of 3".
        for (int i = 0; i < m_outcome.processed; ++i)
            CountProcessed();
        if (m_outcome.statusCode != StatusNone)
            SetStatus(m_outcome.statusCode, m_outcome.statusText);
        return m_outcome.result;
    }

private:
    Outcome m_outcome;
};

} // namespace

using RunReport = OperationsTest;

TEST_F(RunReport, MessagesAndResultsAtTheEndOfARun) {
    struct Case {
        const char* name;
        int32_t op;
        int32_t robot;
        int32_t count;
        Outcome outcome;
        std::vector<std::pair<std::string, unsigned>> boxes;
        std::vector<std::string> messageDlgs;
        uint8_t success;
        int32_t countAfter;
    };
    const unsigned ok = MB_OK, stopIcon = MB_OK | MB_ICONSTOP, info = MB_OK | MB_ICONINFORMATION;
    // The count left depends on the robot setting. With robot 1, two of three done leaves 3 - 2 =
    // 1 and success 0 even though the result is kResultOk; without robot, a run stopped after one
    // of three still leaves 3.
    const Case cases[] = {
        {"three keys programmed",
         CodeProgram,
         0,
         3,
         {kResultOk, StatusNone, "", 3},
         {},
         {"3 key(s)/card(s) programmed"},
         1,
         3},
        // End: what was programmed, the count left as the operator gave it.
        {"stopped after one of three",
         CodeProgram,
         0,
         3,
         {kResultStopped, StatusNone, "", 1},
         {{"1 of 3 key(s)/card(s) programmed: the run was stopped by the user.", ok}},
         {},
         0,
         3},
        {"stopped before the first of three",
         CodeProgram,
         0,
         3,
         {kResultStopped, StatusNone, "", 0},
         {{"Programming stopped by the user", ok}},
         {},
         0,
         3},
        {"information with result 9",
         CodeReadKey,
         0,
         1,
         {kResultError, StatusInfo, "note", 0},
         {{"note", info}},
         {},
         0,
         1},
        {"refusal explained",
         CodeReadKey,
         0,
         1,
         {kResultError, StatusError, "why", 0},
         {{"why", ok}, {"Reading failed", stopIcon}},
         {},
         0,
         1},
        {"robot, all done",
         CodeProgram,
         1,
         3,
         {kResultOk, StatusNone, "", 3},
         {},
         {"3 key(s)/card(s) programmed"},
         1,
         3},
        {"robot, two of three",
         CodeProgram,
         1,
         3,
         {kResultOk, StatusNone, "", 2},
         {{"2 key(s)/card(s) done out of 3", ok}},
         {},
         0,
         1},
        {"unknown operation",
         15,
         0,
         1,
         {kResultOk, StatusNone, "", 0},
         {{"Reading failed", stopIcon}},
         {},
         0,
         1},
    };
    StartUnit();
    for (const Case& c : cases) {
        // The host and m_app outlive a row, so the collected messages are emptied and the robot
        // setting is written each time, also back to 0.
        m_host.boxes.clear();
        m_host.messageDlgs.clear();
        m_app.settings.robot = c.robot;
        TransferData data(m_unit->TerminalPath(), nullptr, c.count);
        data.SetOperation(c.op);
        // Declared after data, so it is destroyed first, while the owner and the stop flag it was
        // given still exist.
        ScriptedWorker worker(m_messages, m_app, c.outcome);
        worker.SetOwner(&data);
        worker.SetControls(&m_host, &data.StopFlag());
        worker.SetPortName(m_unit->TerminalPath());
        worker.SetInstallation(m_installation);
        worker.InitInstance();
        worker.Run();

        // Text and type are paired so that one comparison covers the wording, the icon, the number
        // of boxes and their order.
        std::vector<std::pair<std::string, unsigned>> boxes;
        for (const auto& b : m_host.boxes)
            boxes.emplace_back(b.text, b.type);
        EXPECT_EQ(boxes, c.boxes) << c.name;
        EXPECT_EQ(m_host.messageDlgs, c.messageDlgs) << c.name;
        EXPECT_EQ(data.IsSuccess(), c.success) << c.name;
        EXPECT_EQ(data.GetCount(), c.countAfter) << c.name;
    }
}
