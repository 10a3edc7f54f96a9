// The audit collection against a second instance of itself (over a null-modem pair of
// pseudo-terminals) and against a simulated vending machine.
#include "UnitFixture.h"

#include "kestrix/link/DdcmpCollect.h"
#include "kestrix/link/DdcmpDump.h"
#include "kestrix/link/DdcmpMessages.h"
#include "kestrix/model/SRecord.h"
#include "tests/support/ScratchFolder.h"
#include "tools/progsim/AuditMachine.h"
#include "tools/progsim/NullModem.h"

#include <future>
#include <map>
#include <sys/stat.h>

using namespace kestrix::link;
using Clock = std::chrono::steady_clock;

namespace {

// Job hands this to the defaults as the code to present. The dump test searches for its bytes as
// the text "6d 2b", so changing the value means changing that text too.
constexpr uint16_t kCode = 0x6D2B;

// Fixture with one scratch folder and one stop flag per test. Jobs refer to the flag and to the
// host by pointer, so both have to outlive the collection that uses them.
class Collect : public ::testing::Test {
protected:
    // Waits of 1000 ms last 50 ms: long enough for a loaded machine to pass a reply through
    // two pseudo-terminals in time.
    void SetUp() override { platform::SetTimeScale(0.05); }
    // Puts real time back after tests that chose a scale of their own as well (1.0, 0.2 or 0.005),
    // so the setting does not reach the next test.
    void TearDown() override { platform::SetTimeScale(1.0); }

    // Starts from the defaults and then overrides what the tests depend on, so the order matters:
    // role, kind and the temporary folder must be set after DdcmpCollectSetDefaults. The test adds
    // the file names its kind needs.
    DdcmpCollectJob Job(const std::string& port, RecordingHost& host, int32_t role, int32_t kind) {
        DdcmpCollectJob job;
        DdcmpCollectSetDefaults(job, port, kCode, &host, &m_stop);
        job.role = role;
        job.kind = kind;
        job.tempFolder = m_scratch.Path();
        job.serialNumber[7] = 7;
        return job;
    }

    // Runs the collection in its own thread on the caller's job, not a copy, so results such as
    // connectionCounter can be read from it after get(). The future waits in its destructor, so
    // when a failed ASSERT leaves a test early, the thread ends before the job declared ahead of
    // it is destroyed.
    static std::future<uint8_t> RunAsync(DdcmpCollectJob& job) {
        return std::async(std::launch::async, [&job] { return DdcmpCollect(job); });
    }

    // A text with CR LF and LF line ends, a line longer than a block, an empty line and a last
    // line without a line end.
    static std::string SampleText() {
        // 349 bytes in five lines: 26 and 13 with CR LF, 301 with LF, 1 for the empty line and 8
        // without an end. The block counts in the first test follow from these lengths.
        return "DXS*KVX0000001*VA*V0/6*1\r\nST*001*0001\r\n" + std::string(300, 'L') + "\n\nG85*1234";
    }

    testsupport::ScratchFolder m_scratch;
    std::atomic<int> m_stop{0};
};

// Bytes that cannot be read come back as "<missing>", so a comparison with an empty string tells
// an empty file from an absent one.
std::string ReadFile(const std::string& path) {
    return platform::ReadFileBytes(path).value_or("<missing>");
}

} // namespace

TEST_F(Collect, DeviceSideAndMasterOverANullModemDeliverTheFile) {
    struct Case {
        const char* why;
        int32_t deviceKind;
        int32_t masterKind;
        // Chooses which side gets the input file and which the target, and which host's block
        // reports are counted.
        bool deviceSends;
    };
    const Case cases[] = {
        {"device side sends, master reads list 0x40 into its file", kKindSendFile, kKindCollectToFile, true},
        {"master sends, device side collects list 1 to its output file", kKindCollect, kKindSendFile, false},
        {"device side sends its text in memory as one block", kKindSendMemory, kKindCollectToFile, true},
    };
    // Both ends succeed here, so no time-out should ever fire: real time keeps a loaded machine
    // from turning a slow turnaround into a failure.
    platform::SetTimeScale(1.0);
    for (const Case& c : cases) {
        progsim::NullModem modem;
        ASSERT_TRUE(modem.Start());
        const std::string text = SampleText();
        const std::string input = m_scratch.Write("input.txt", text);
        RecordingHost deviceHost;
        RecordingHost masterHost;
        DdcmpCollectJob device = Job(modem.FirstPath(), deviceHost, kRoleDevice, c.deviceKind);
        DdcmpCollectJob master = Job(modem.SecondPath(), masterHost, kRoleMaster, c.masterKind);
        // The target is named after the side that receives.
        const std::string received = m_scratch.File(c.deviceSends ? "master.txt" : "device.txt");
        if (c.deviceSends) {
            // File and memory text are both filled in; the device kind decides which is sent, so
            // the two sending cases share this branch.
            device.fileName = input;
            device.memoryText = text;
            master.fileName = received;
        } else {
            master.fileName = input;
            master.listNumber = 1; // the device side collects list 1
            device.outputFileName = received;
        }
        // The device side has to run beside the master, because each call blocks until its side of
        // the connection has ended.
        auto deviceResult = RunAsync(device);
        EXPECT_EQ(DdcmpCollect(master), kResultOk) << c.why;
        // get() also waits for the device thread, so its file and counters are complete before
        // they are checked below.
        EXPECT_EQ(deviceResult.get(), kResultOk) << c.why;
        // A collection to the output file ends what it copies with CR LF.
        EXPECT_EQ(ReadFile(received), c.deviceSends ? text : text + "\r\n") << c.why;
        struct stat st {};
        ASSERT_EQ(::stat(received.c_str(), &st), 0);
        // The mask drops the file type bits; what remains says that the owner alone may read and
        // write the received file.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.why;
        EXPECT_EQ(master.connectionCounter, 1) << c.why;
        EXPECT_EQ(device.connectionCounter, 1) << c.why;
        // List 0x40 goes line by line in blocks of at most 128 bytes from the device side (the
        // long line takes three); list 1 in blocks of DB - 12 = 244 bytes from the master.
        const int sender = static_cast<int>(CollectMessage::SendingBlock);
        // Line by line the sample makes 1 + 1 + 3 + 1 + 1 = 7 blocks, as 301 bytes split into 128
        // + 128 + 45. As one stream its 349 bytes make 244 + 105, so two. The memory case expects
        // no SendingBlock report at all.
        const int blocks = c.deviceKind == kKindSendMemory ? 0 : (c.deviceSends ? 7 : 2);
        EXPECT_EQ((c.deviceSends ? deviceHost : masterHost).Count(sender), blocks) << c.why;
        // The temporary files are gone.
        for (const auto& entry : std::filesystem::directory_iterator(m_scratch.Path()))
            EXPECT_EQ(entry.path().filename().string().rfind("DdcmpTmp", 0), std::string::npos);
        // The first and third case both receive into master.txt. Without this the third could pass
        // on the text the first one left.
        std::filesystem::remove(received);
    }
}

TEST_F(Collect, WrongCodesAreRefused) {
    progsim::NullModem modem;
    ASSERT_TRUE(modem.Start());
    RecordingHost deviceHost;
    RecordingHost masterHost;
    DdcmpCollectJob device = Job(modem.FirstPath(), deviceHost, kRoleDevice, kKindSendFile);
    device.fileName = m_scratch.Write("input.txt", "data\n");
    device.checkCodes = 1;
    // One differing code is enough for a refusal; the security code stays as Job set it.
    device.passCode = 0x1111;
    DdcmpCollectJob master = Job(modem.SecondPath(), masterHost, kRoleMaster, kKindCollectToFile);
    master.fileName = m_scratch.File("out.txt");
    auto deviceResult = RunAsync(device);
    EXPECT_EQ(DdcmpCollect(master), kCollectRefused);
    EXPECT_EQ(deviceResult.get(), kCollectRefused);
    EXPECT_EQ(deviceHost.Count(static_cast<int>(CollectMessage::Refused)), 1);
    // The target of kKindCollectToFile exists but is empty after a refusal. The kKindCollect job
    // below leaves no output file at all.
    EXPECT_EQ(ReadFile(master.fileName), "");

    // A machine that checks the codes refuses the same way.
    progsim::MachineOptions options;
    options.checkCodes = true;
    // Both codes of the machine are one above the code the job was given.
    options.securityCode = options.passCode = kCode + 1;
    options.auditData = "DXS*1\r\n";
    progsim::AuditMachine machine(options);
    ASSERT_TRUE(machine.Start());
    DdcmpCollectJob collect = Job(machine.TerminalPath(), masterHost, kRoleMaster, kKindCollect);
    collect.outputFileName = m_scratch.File("audit.txt");
    EXPECT_EQ(DdcmpCollect(collect), kCollectRefused);
    EXPECT_FALSE(std::filesystem::exists(collect.outputFileName));
    // The refusal ends the connection before a Read Data is sent, so no audit data is asked for.
    EXPECT_EQ(machine.Counters().readData, 0);
}

TEST_F(Collect, MachinesNumberedEitherWayAreCollected) {
    struct Case {
        const char* why;
        bool standard;
        bool separateAck;
        bool lengthInReply;
        uint8_t er;
        // How many Read Data the machine should count. The case with er = 2 expects a second one,
        // whose refusal must not spoil the result or the file already read.
        int readRequests;
    };
    const Case cases[] = {
        {"standard numbering, separate ACK", true, true, true, 0, 1},
        {"standard numbering, the reply acknowledges", true, false, true, 0, 1},
        {"standard numbering, end marked by flag B", true, false, false, 0, 1},
        {"standard numbering, ER allows a further Read Data, refused", true, true, true, 2, 2},
        {"the link's own numbering", false, true, true, 0, 1},
        {"the link's own numbering, the reply acknowledges", false, false, false, 0, 1},
    };
    for (const Case& c : cases) {
        progsim::MachineOptions options;
        options.standardNumbering = c.standard;
        options.separateAck = c.separateAck;
        options.lengthInReply = c.lengthInReply;
        options.er = c.er;
        options.auditData = SampleText();
        progsim::AuditMachine machine(options);
        ASSERT_TRUE(machine.Start());
        RecordingHost host;
        DdcmpCollectJob job = Job(machine.TerminalPath(), host, kRoleMaster, kKindCollect);
        job.outputFileName = m_scratch.File("audit.txt");
        EXPECT_EQ(DdcmpCollect(job), kResultOk) << c.why;
        EXPECT_EQ(ReadFile(job.outputFileName), options.auditData + "\r\n") << c.why;
        // Taken after DdcmpCollect has returned, when the exchange is over.
        const auto counters = machine.Counters();
        EXPECT_EQ(counters.readData, c.readRequests) << c.why;
        EXPECT_EQ(counters.finis, 1) << c.why;
        EXPECT_EQ(counters.naksReceived, 0) << c.why;
        // at() throws if FileRead was not reported, so a missing report fails the test too. The
        // second argument is the number of bytes received: 349 here, while the file holds 351 with
        // the CR LF added at its end.
        const auto& read = host.lastArguments.at(static_cast<int>(CollectMessage::FileRead));
        EXPECT_EQ(std::get<int64_t>(read.at(1)), static_cast<int64_t>(options.auditData.size())) << c.why;
    }
}

TEST_F(Collect, NothingReceivedOnTheOnlyFileIsAccessDenied) {
    progsim::MachineOptions options;
    options.refuseReadData = true;
    progsim::AuditMachine machine(options);
    ASSERT_TRUE(machine.Start());
    RecordingHost host;
    DdcmpCollectJob job = Job(machine.TerminalPath(), host, kRoleMaster, kKindCollect);
    job.outputFileName = m_scratch.File("audit.txt");
    // Finding nothing on the first file fails the whole call. When a later file finds nothing, as
    // in SeveralFilesStopAfterOneThatFindsNothing, the call still returns kResultOk.
    EXPECT_EQ(DdcmpCollect(job), kCollectAccessDenied);
    EXPECT_EQ(host.Count(static_cast<int>(CollectMessage::AccessDenied)), 1);
    EXPECT_FALSE(std::filesystem::exists(job.outputFileName));
    // A refused read does not cut the connection short: Finis is still sent.
    EXPECT_EQ(machine.Counters().finis, 1);
}

TEST_F(Collect, SilentAndNoisyPeersEndWithTheirResultInBoundedTime) {
    // A wait of 1000 ms lasts 5 ms here. These peers send no valid reply that could come too late,
    // so the waits can be far shorter than the fixture's.
    platform::SetTimeScale(0.005);
    struct Case {
        const char* why;
        bool noise;
        int32_t role;
        uint8_t result;
    };
    const Case cases[] = {
        {"master, silent machine: no link after three starts", false, kRoleMaster, kResultNoLink},
        {"master, machine sending noise: no link", true, kRoleMaster, kResultNoLink},
        {"device side, silent master: no START", false, kRoleDevice, kResultNoLink},
        {"device side, noise only: no START", true, kRoleDevice, kResultNoLink},
    };
    for (const Case& c : cases) {
        progsim::MachineOptions options;
        // Exactly one of the two is on, so each case tests one kind of bad peer.
        options.silent = !c.noise;
        options.noise = c.noise;
        progsim::AuditMachine peer(options);
        ASSERT_TRUE(peer.Start());
        RecordingHost host;
        DdcmpCollectJob job = Job(peer.TerminalPath(), host, c.role, kKindCollect);
        job.outputFileName = m_scratch.File("audit.txt");
        const auto start = Clock::now();
        EXPECT_EQ(DdcmpCollect(job), c.result) << c.why;
        // Noise is the harder case: if each arriving byte renewed a wait, it would not run out
        // while the noise lasts. The limit is wide so that a slow machine does not fail the test.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << c.why;
        EXPECT_FALSE(std::filesystem::exists(job.outputFileName)) << c.why;
    }
}

// Here the link comes up first, by hand over a bare pseudo-terminal, and then the master falls
// silent or sends noise. The end is therefore kResultError and not kResultNoLink as in the test
// before.
TEST_F(Collect, DeviceSideEndsAfterFourWaitsWithoutAFrame) {
    for (bool noise : {false, true}) {
        progsim::PseudoTerminal far;
        ASSERT_TRUE(far.Open());
        RecordingHost host;
        DdcmpCollectJob job = Job(far.Path(), host, kRoleDevice, kKindCollect);
        job.outputFileName = m_scratch.File("audit.txt");
        auto result = RunAsync(job);
        // START until the device side answers STACK 00 00.
        uint8_t start[8];
        DdcmpBuildStart(start, 0, 0, 1);
        uint8_t answer[64];
        size_t got = 0;
        // START is repeated because the device thread may not have opened its port yet. 500 turns
        // of up to 10 ms give it about 5 seconds.
        for (int i = 0; i < 500 && got == 0; ++i) {
            far.Write(start, sizeof start);
            got = far.Read(answer, sizeof answer, std::chrono::milliseconds(10));
        }
        ASSERT_GE(got, 8u);
        EXPECT_TRUE(DdcmpIsStack(answer));
        EXPECT_EQ(answer[3], 0);
        EXPECT_EQ(answer[4], 0);
        // Measured from the STACK on, so the time spent bringing up the link does not count.
        const auto begin = Clock::now();
        // A fixed seed gives the same sequence of noise bytes in every run; the unsigned
        // arithmetic below wraps by definition.
        uint32_t seed = 7;
        // The silent case polls every 5 ms. The noisy one does not pause, so that bytes keep
        // arriving during the waits of the device side.
        while (result.wait_for(std::chrono::milliseconds(noise ? 0 : 5)) != std::future_status::ready) {
            if (noise) {
                uint8_t bytes[32];
                for (uint8_t& b : bytes)
                    b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
                far.Write(bytes, sizeof bytes);
            }
            // Takes away what the device side sends, so that its writes do not block on a full
            // terminal buffer.
            far.Read(answer, sizeof answer, std::chrono::milliseconds(0));
        }
        EXPECT_EQ(result.get(), kResultError) << noise;
        // Four waits of 5000 ms (scaled: about 1 s).
        EXPECT_LT(Clock::now() - begin, std::chrono::seconds(15)) << noise;
        // 4 x 5000 ms x 0.05 = 1000 ms. The first wait may already be running when begin is read,
        // so the lower limit stays under that. It fails if noise ends the waits early.
        EXPECT_GT(Clock::now() - begin, std::chrono::milliseconds(800)) << noise;
    }
}

TEST_F(Collect, DumpOfTheDeviceSideShowsNoCode) {
    progsim::PseudoTerminal far;
    ASSERT_TRUE(far.Open());
    RecordingHost host;
    DdcmpCollectJob job = Job(far.Path(), host, kRoleDevice, kKindCollect);
    job.dumpFlag = 1;
    job.dumpFileName = m_scratch.File("Dump.txt");
    auto result = RunAsync(job);
    uint8_t frame[64];
    DdcmpBuildStart(frame, 0, 0, 1);
    uint8_t answer[256];
    size_t got = 0;
    for (int i = 0; i < 500 && got == 0; ++i) {
        far.Write(frame, 8);
        got = far.Read(answer, sizeof answer, std::chrono::milliseconds(10));
    }
    ASSERT_GE(got, 8u);
    // Who Are You with the codes, message 1, response 1.
    const size_t payload = DdcmpBuildWhoAreYou(frame + 8, 0, kCode, kCode, 0, 12);
    DdcmpBuildDataHeader(frame, 0, static_cast<uint16_t>(payload - 2), 0, 0, 1, 1, 1);
    // Header and payload go out in one write, 8 + 18 = 26 bytes.
    far.Write(frame, 8 + payload);
    // Its ACK and the accepted reply (which echoes the codes), then silence until the end.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        far.Read(answer, sizeof answer, std::chrono::milliseconds(0));
    EXPECT_EQ(result.get(), kResultError);
    const std::string dump = ReadFile(job.dumpFileName);
    EXPECT_NE(dump.find("81 10 00 01 01 01"), std::string::npos) << dump;
    // The accepted reply is logged, but the four bytes that echo the two 16-bit codes appear as
    // stars.
    EXPECT_NE(dump.find("88 e0 01 ** ** ** **"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("6d 2b"), std::string::npos) << dump;
    // The dump also has to record the time-out that ended the connection, not just the frames.
    EXPECT_NE(dump.find("tout error"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(job.dumpFileName.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Collect, ImageDownloadBlocksReassembleIntoTheImage) {
    // An image with a header, two contiguous runs and a jump in address between them.
    const std::string image = m_scratch.File("image.s19");
    kestrix::CSRecordWriter writer;
    const uint8_t header[] = {'K', 'V', '1'};
    ASSERT_TRUE(writer.WriteHeaderFile(image, header, sizeof header));
    std::map<uint32_t, uint8_t> expected;
    // Writes one data record and notes each byte under its address. Comparing maps later checks
    // addresses and contents together, however the download cuts the blocks.
    auto add = [&](uint32_t address, size_t length, uint8_t seed) {
        std::vector<uint8_t> data(length);
        for (size_t i = 0; i < length; ++i)
            expected[address + static_cast<uint32_t>(i)] = data[i] = static_cast<uint8_t>(seed + i);
        ASSERT_TRUE(
            writer.AppendDataRecord(image, address, data.data(), static_cast<uint16_t>(length), true));
    };
    add(0x1000, 32, 1);
    add(0x1020, 32, 50);
    add(0x1040, 10, 100); // 74 contiguous bytes
    add(0x2000, 20, 200); // the jump
    {
        // Appends the end record by hand. Its checksum is the complement of the sum of the other
        // bytes: 03 + 00 + 00 = 03, so FC. The file must be closed before the download reads it.
        std::FILE* f = std::fopen(image.c_str(), "ab");
        std::fputs("S9030000FC\n", f);
        std::fclose(f);
    }
    progsim::MachineOptions options;
    options.db = 64; // 35 data bytes a block
    progsim::AuditMachine machine(options);
    ASSERT_TRUE(machine.Start());
    platform::SetTimeScale(0.05);
    RecordingHost host;
    DdcmpCollectJob job = Job(machine.TerminalPath(), host, kRoleMaster, 5);
    // The steps are called one by one, in the order the protocol needs: open and configure the
    // port, allocate and start the link, Who Are You, transfer, Finis, close.
    const uint8_t port = ComOpen(machine.TerminalPath(), 16400, 16400);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ComConfigure(port, 2400, 'N', 8, 1, 0));
    DdcmpLink link;
    ASSERT_TRUE(DdcmpLinkAllocate(link));
    ASSERT_EQ(DdcmpLinkStart(port, job, link), kResultOk);
    link.R = link.N = 1;
    uint8_t status = 9;
    ASSERT_EQ(DdcmpWhoAreYou(port, job, link, status), kResultOk);
    ASSERT_EQ(status, kStatusAccepted);
    // The machine's 64 must have reached the job by now, since the block sizes expected below rest
    // on it.
    ASSERT_EQ(job.db, 64);
    job.fileName = image;
    // The return value says whether the exchange worked, status what the machine answered, so both
    // are checked.
    ASSERT_EQ(DdcmpDownloadImage(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    ASSERT_EQ(DdcmpFinis(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    ComClose(port);

    const auto counters = machine.Counters();
    // Needs the header block and at least one code block before blocks[0] is read.
    ASSERT_GE(counters.blocks.size(), 2u);
    EXPECT_EQ(std::string(counters.blocks[0].begin(), counters.blocks[0].end()), "HDRS*KV1");
    std::map<uint32_t, uint8_t> got;
    std::vector<size_t> sizes;
    // Block 0 is the header, so the code blocks start at 1.
    for (size_t i = 1; i < counters.blocks.size(); ++i) {
        const auto& b = counters.blocks[i];
        // Nine bytes come before the data: the five of "CODE*" and four of address.
        ASSERT_GE(b.size(), 9u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "CODE*");
        // The address comes high byte first: 00 00 10 23 gives 0x1023, where the second block
        // starts (0x1000 + 35). The casts come before the shifts so that a high byte shifted by 24
        // cannot overflow an int.
        const uint32_t address = uint32_t(b[5]) << 24 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 8 | b[8];
        for (size_t k = 9; k < b.size(); ++k)
            got[address + static_cast<uint32_t>(k - 9)] = b[k];
        sizes.push_back(b.size() - 9);
        // Flag B marks the last block and no earlier one.
        EXPECT_EQ(counters.blockFlagB[i], i + 1 == counters.blocks.size()) << i;
    }
    EXPECT_EQ(got, expected);
    // 74 contiguous bytes as 35 + 35 + 4 (shorter before the jump), then the 20 after it.
    EXPECT_EQ(sizes, (std::vector<size_t>{35, 35, 4, 20}));
    EXPECT_FALSE(counters.blockFlagB[0]);

    // A file that is no S-record image is refused before anything is sent.
    job.fileName = m_scratch.Write("bad.s19", "S1FF0000\n");
    // The record claims 0xFF = 255 bytes but has two after its count. The port is already closed
    // here, so the image error also shows that the file is checked before the line is used.
    EXPECT_EQ(DdcmpDownloadImage(port, job, link, status), kCollectImageError);
}

TEST_F(Collect, SeveralFilesStopAfterOneThatFindsNothing) {
    progsim::MachineOptions options;
    options.auditData = "DXS*1\r\nEA1*1\r\n";
    options.readsServed = 1; // the second connection finds nothing
    progsim::AuditMachine machine(options);
    ASSERT_TRUE(machine.Start());
    RecordingHost host;
    DdcmpCollectJob job = Job(machine.TerminalPath(), host, kRoleMaster, kKindCollect);
    // Three are asked for, but the machine serves one read, so the second connection ends the run.
    job.numberOfFiles = 3;
    job.outputFileName = m_scratch.Write("audit.txt", "older audit\r\n");
    EXPECT_EQ(DdcmpCollect(job), kResultOk);
    // The first file replaces what the output file held (overwrite on), the third never runs.
    EXPECT_EQ(ReadFile(job.outputFileName), options.auditData + "\r\n");
    // The connection that found nothing was closed with Finis as well, and a third was not made.
    EXPECT_EQ(machine.Counters().finis, 2);
    EXPECT_EQ(host.Count(static_cast<int>(CollectMessage::FileTransfer)), 2);
    EXPECT_EQ(host.Count(static_cast<int>(CollectMessage::AccessDenied)), 1);

    // Without overwrite every file is appended.
    progsim::MachineOptions twice = options;
    twice.readsServed = -1;
    progsim::AuditMachine second(twice);
    ASSERT_TRUE(second.Start());
    DdcmpCollectJob append = Job(second.TerminalPath(), host, kRoleMaster, kKindCollect);
    append.numberOfFiles = 2;
    append.overwrite = 0;
    append.outputFileName = job.outputFileName;
    EXPECT_EQ(DdcmpCollect(append), kResultOk);
    // One copy is left from the first job and two are appended by this one, each with its own CR
    // LF.
    EXPECT_EQ(ReadFile(job.outputFileName),
              options.auditData + "\r\n" + (options.auditData + "\r\n") + (options.auditData + "\r\n"));
}

TEST_F(Collect, LogFilesOfTheDeviceAreSentAndRead) {
    progsim::MachineOptions options;
    options.auditData = "DXS*1\r\nEA1*1\r\n";
    // A log of the machine: its log number (7) lies in stream bytes 45 and 46.
    std::string log(60, 'g');
    log[45] = 0;
    log[46] = 7;
    // The log is copied into the options, so its number has to be in place before this line.
    options.logFiles = {log};
    progsim::AuditMachine machine(options);
    ASSERT_TRUE(machine.Start());
    // The 16 digits at the start of the name tie a log to a machine. These match the one that
    // answers; those of the next file do not.
    const std::string mine = m_scratch.Write("logs/0000000004020402_a.mlg", std::string(300, 'm'));
    const std::string other = m_scratch.Write("logs/1111111111111111_b.mlg", "other machine");
    std::filesystem::create_directories(m_scratch.File("work"));
    RecordingHost host;
    DdcmpCollectJob job = Job(machine.TerminalPath(), host, kRoleMaster, kKindCollectWithLogs);
    job.outputFileName = m_scratch.File("audit.txt");
    job.logFolder = m_scratch.File("logs");
    job.workFolder = m_scratch.File("work");
    EXPECT_EQ(DdcmpCollect(job), kResultOk);
    EXPECT_EQ(ReadFile(job.outputFileName), options.auditData + "\r\n");
    // Our log went to the machine (in blocks of DB - 12) and was deleted; the other stays.
    const auto counters = machine.Counters();
    // The blocks are joined before the comparison, so the check does not depend on where they were
    // cut.
    std::string sent;
    for (const auto& block : counters.blocks)
        sent.append(block.begin(), block.end());
    EXPECT_EQ(sent, std::string(300, 'm'));
    EXPECT_EQ(counters.writeData, 1);
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(other));
    // The machine's log, named after its serial number and log number.
    const std::string read = m_scratch.File("work/0000000004020402_07.mlg");
    // Bytes 0 and 7 of the stream give the 07 at the end of the name, and the content must arrive
    // unchanged.
    EXPECT_EQ(ReadFile(read), log);
    struct stat st {};
    ASSERT_EQ(::stat(read.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Collect, DeviceSideThenMasterOnOneLine) {
    // A wait of 1000 ms lasts 200 ms, four times the fixture's, because two connections with
    // exchanged roles follow each other on this line.
    platform::SetTimeScale(0.2);
    progsim::NullModem modem;
    ASSERT_TRUE(modem.Start());
    RecordingHost hostA;
    DdcmpCollectJob a = Job(modem.FirstPath(), hostA, kRoleDeviceThenMaster, kKindCollectToFile);
    a.fileName = m_scratch.File("from-b.txt");
    // The upper half is the security code and the lower half the pass code that B checks later:
    // 0x1234 and 0x5678.
    a.masterCodes = 0x12345678;
    auto resultA = RunAsync(a);

    // B: first a master, whose Read Data the device half refuses; then the device side that
    // serves its file to A's master half, which must present the master codes.
    RecordingHost hostB;
    DdcmpCollectJob b = Job(modem.SecondPath(), hostB, kRoleMaster, kKindCollectToFile);
    const std::string text = SampleText();
    // One file name serves both of B's roles. The first connection receives nothing, so the text
    // is still there to be sent in the second.
    b.fileName = m_scratch.Write("b.txt", text);
    const uint8_t port = ComOpen(modem.SecondPath(), 16400, 16400);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ComConfigure(port, 2400, 'N', 8, 1, 0));
    DdcmpLink link;
    ASSERT_TRUE(DdcmpLinkAllocate(link));
    // The refused read still counts as a completed connection here; the zero bytes and the one
    // Refused report tell that nothing came.
    EXPECT_EQ(DdcmpMasterConnection(port, b, link), kResultOk);
    EXPECT_EQ(b.bytesReceived, 0u);
    // The serial number is eight characters without a terminator, so the length must be given.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.serialNumber), 8), "KVCONF00");
    EXPECT_EQ(hostB.Count(static_cast<int>(CollectMessage::Refused)), 1);

    b.role = kRoleDevice;
    b.kind = kKindSendFile;
    b.checkCodes = 1;
    b.securityCode = 0x1234;
    b.passCode = 0x5678;
    b.crcMode = 0;
    // The second connection starts on a newly allocated link, not on the state the first one left.
    ASSERT_TRUE(DdcmpLinkAllocate(link));
    EXPECT_EQ(DdcmpDeviceConnection(port, b, link), kResultOk);
    // A ends once the ACK of Finis has reached it: the line closes after that, however busy the
    // machine (the limit only ends a hang).
    EXPECT_EQ(resultA.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ComClose(port);
    EXPECT_EQ(resultA.get(), kResultOk);
    EXPECT_EQ(ReadFile(a.fileName), text);
    // A's single job counts both connections, the one as device and the one as master.
    EXPECT_EQ(a.connectionCounter, 2);
}

TEST_F(Collect, CommandsC1AndD6) {
    progsim::MachineOptions options;
    // The lengths of three replies: a short one, one above the 512 bytes a record keeps, and an
    // empty one.
    options.d6Replies = {10, 600, 0};
    progsim::AuditMachine machine(options);
    ASSERT_TRUE(machine.Start());
    RecordingHost host;
    DdcmpCollectJob job = Job(machine.TerminalPath(), host, kRoleMaster, kKindCollect);
    const uint8_t port = ComOpen(machine.TerminalPath(), 16400, 16400);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ComConfigure(port, 2400, 'N', 8, 1, 0));
    DdcmpLink link;
    ASSERT_TRUE(DdcmpLinkAllocate(link));
    ASSERT_EQ(DdcmpLinkStart(port, job, link), kResultOk);
    link.R = link.N = 1;
    uint8_t status = 9;
    ASSERT_EQ(DdcmpWhoAreYou(port, job, link, status), kResultOk);
    ASSERT_EQ(CmdC1(port, job, link, 0x01, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    ASSERT_EQ(CmdD6(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    // One record per reply until flag B; a record keeps at most 512 bytes of its reply.
    ASSERT_EQ(job.d6Records.size(), 3u);
    EXPECT_EQ(job.d6Records[0].length, 10u);
    EXPECT_EQ(job.d6Records[0].data.size(), 10u);
    // The record keeps the true length of 600 although it holds 512 bytes, so a reader can tell
    // that the reply was cut.
    EXPECT_EQ(job.d6Records[1].length, 600u);
    EXPECT_EQ(job.d6Records[1].data.size(), 512u);
    // The last byte kept: 1 + 511 = 512, which is 0 in eight bits.
    EXPECT_EQ(job.d6Records[1].data[511], static_cast<uint8_t>(1 + 511));
    // An empty reply still gets a record of its own.
    EXPECT_EQ(job.d6Records[2].length, 0u);
    job.listNumber = 1;
    ASSERT_EQ(DdcmpDeleteData(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    ASSERT_EQ(DdcmpFinis(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    ComClose(port);
}

TEST_F(Collect, StopAndPortFailures) {
    RecordingHost host;
    // Nothing was created under this name in the scratch folder, so opening the port fails before
    // any exchange.
    DdcmpCollectJob missing = Job(m_scratch.File("no-such-device"), host, kRoleMaster, kKindCollect);
    EXPECT_EQ(DdcmpCollect(missing), kCollectPortNotOpened);

    progsim::MachineOptions options;
    options.auditData = "DXS*1\r\n";
    progsim::AuditMachine machine(options);
    ASSERT_TRUE(machine.Start());
    DdcmpCollectJob job = Job(machine.TerminalPath(), host, kRoleMaster, kKindCollect);
    job.outputFileName = m_scratch.File("audit.txt");
    // The job was built before this, yet it sees the change, because it holds a pointer to the
    // flag.
    m_stop = 1;
    EXPECT_EQ(DdcmpCollect(job), kResultStopped);
    // The same host also took part in the failed open above, so a count of one shows that a port
    // failure is not reported as a stop.
    EXPECT_EQ(host.Count(static_cast<int>(CollectMessage::Stopped)), 1);
    EXPECT_FALSE(std::filesystem::exists(job.outputFileName));
    // The port was closed: a second collection on it runs.
    m_stop = 0;
    EXPECT_EQ(DdcmpCollect(job), kResultOk);
    EXPECT_EQ(ReadFile(job.outputFileName), options.auditData + "\r\n");

    // A transfer kind the master does not know.
    DdcmpCollectJob odd = Job(machine.TerminalPath(), host, kRoleMaster, kKindText);
    // The same machine has just served a collection, so the error comes from the kind and not from
    // the line.
    EXPECT_EQ(DdcmpCollect(odd), kResultError);
}
