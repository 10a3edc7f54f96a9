#pragma once
// The worker against the simulated unit on a pseudo-terminal: a scripted window side, a scripted
// application, the shipped texts and the demo installation's keys, and a scratch work folder.
#include "kestrix/link/ComPort.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/InstallationConfig.h"
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/ApplicationServices.h"
#include "kestrix/operations/CKestrThread.h"
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/FileWrites.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/WorkerHost.h"
#include "platform/core/SteadyClock.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace opstest {

inline const std::string kData = std::string(SUITE_DATA_DIR) + "/kestrix";

// A scratch base folder with its "Data" folder.
class ScratchFolder : public testsupport::ScratchFolder {
public:
    ScratchFolder() : testsupport::ScratchFolder("kestrix-ops") {
        std::filesystem::create_directories(File("Data"));
    }
};

// The window side: records what the worker shows and answers boxes from a script. Safe to call
// from the worker thread; the test reads it after the worker has ended.
class ScriptedHost : public kestrix::operations::WorkerHost {
public:
    struct Box {
        std::string text;
        unsigned type;
    };

    void SetStatusText(const std::string& text) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(m_mutex);
            statuses.push_back(text);
            hook = onStatus;
        }
        if (hook)
            hook(text);
    }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void StepProgress(int) override {}
    int MessageBox(const std::string& text, unsigned type) override {
        std::function<void(const std::string&)> hook;
        int a = kestrix::operations::IDOK;
        {
            std::lock_guard lock(m_mutex);
            boxes.push_back({text, type});
            hook = onBox;
            if (answerFor) {
                a = answerFor(text);
            } else if (!answers.empty()) {
                a = answers.front();
                answers.pop_front();
            }
        }
        if (hook)
            hook(text);
        return a;
    }
    void SetCaption(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        captions.push_back(text);
    }
    bool AskUserCode(kestrix::CVar& userCode) override {
        std::lock_guard lock(m_mutex);
        ++userCodeAsked;
        if (typedUserCode.empty())
            return false;
        userCode.SetFromString(typedUserCode, 0, false);
        return true;
    }
    // The template's user code saved before a medium is first written: each call noted (the code
    // the medium takes, the one after it), `onUserCodeSave` run, then `userCodeSaveFailure` (which
    // the hook may set) answered.
    std::string SaveNextUserCode(int32_t taken, int32_t next) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            userCodeSaves.emplace_back(taken, next);
            hook = onUserCodeSave;
        }
        if (hook)
            hook();
        std::lock_guard lock(m_mutex);
        return userCodeSaveFailure;
    }
    void ShowMessageDlg(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        messageDlgs.push_back(text);
    }
    void ShowCardLogo(bool show) override {
        std::lock_guard lock(m_mutex);
        logo = show ? 1 : 0;
    }
    void Finish() override {
        std::lock_guard lock(m_mutex);
        ++finishes;
    }

    int CountStatus(const std::string& text) const {
        int n = 0;
        for (const auto& s : statuses)
            n += s == text;
        return n;
    }

    std::mutex m_mutex;
    std::vector<std::string> statuses;
    std::vector<Box> boxes;
    std::deque<int> answers;
    // When set, answers each box from its text in place of `answers`.
    std::function<int(const std::string&)> answerFor;
    std::vector<std::string> messageDlgs;
    int logo = -1;
    int finishes = 0;
    std::function<void(const std::string&)> onStatus;
    std::function<void(const std::string&)> onBox;
    std::vector<std::string> captions;
    std::string typedUserCode;
    int userCodeAsked = 0;
    std::vector<std::pair<int32_t, int32_t>> userCodeSaves;
    std::string userCodeSaveFailure;
    std::function<void()> onUserCodeSave;
};

// The application side: hands out a settings copy and keeps what comes back.
class ScriptedApplication : public kestrix::operations::ApplicationServices {
public:
    void CopySettingsOut(kestrix::operations::WorkerSettings& s) override { s = settings; }
    void CopySettingsIn(const kestrix::operations::WorkerSettings& s) override {
        settings = s;
        ++storeCount;
    }
    std::string SaveSettings() override {
        ++saveCount;
        if (onSave)
            onSave();
        return saveFailure;
    }
    void ShowTotals() override { ++totalsShown; }
    void AddOperation(const std::string& date, int32_t type, uint16_t userCode, uint8_t kind,
                      uint16_t amount) override {
        operations.push_back({date, type, userCode, kind, amount});
    }
    kestrix::operations::InDoubtRecords* ChangesInDoubt() override { return records; }

    struct Logged {
        std::string date;
        int32_t type;
        uint16_t userCode;
        uint8_t kind;
        uint16_t amount;
    };
    kestrix::operations::WorkerSettings settings;
    int storeCount = 0;
    int saveCount = 0;
    std::string saveFailure;      // what SaveSettings answers
    std::function<void()> onSave; // called at each SaveSettings, with the settings as stored
    // The records of changes in doubt handed to the worker, as the program hands those it read at
    // its start; none: the worker reads its own.
    kestrix::operations::InDoubtRecords* records = nullptr;
    int totalsShown = 0;
    std::vector<Logged> operations;
};

class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kestrix::InstallationConfig::Load(kData, m_installation).Ok());
        ASSERT_EQ(m_messages.LoadFromBase(kData, 1), kestrix::MessageLoadResult::Ok);
        m_app.settings.workDir = m_folder.Path();
        m_app.settings.idFile = kData + "/KeyDesc/IdKey.txt";
        m_app.settings.reportPath = m_folder.File("Data/Report.txt");
        m_app.settings.permissions = 7;
        m_app.settings.antyCopy = 1;
        m_app.settings.userCode = 1;
    }
    void TearDown() override {
        if (m_unit)
            m_unit->Stop();
        platform::SetTimeScale(1.0);
    }

    // Time-outs at a fifth of their length by default: short for tests, long enough for a loaded
    // machine; tests of a silent unit pass a smaller scale.
    void StartUnit(progsim::UnitOptions options = {}, double timeScale = 0.2) {
        platform::SetTimeScale(timeScale);
        options.securityCode = options.passCode = m_installation.linkCode;
        m_unit = std::make_unique<progsim::ProgrammerUnit>(options);
        ASSERT_TRUE(m_unit->Start());
    }

    // In a run forked off to be killed: the unit serves from the parent, as a unit of its own
    // would, so its probe is no use here, and the time-outs are five times their length: no
    // request of a run that is not faulted waits on one, and a unit that a busy machine holds
    // back for a while is still waited for.
    static void InForkedRun() {
        platform::DropPeerProbesAfterFork();
        platform::SetTimeScale(5.0);
    }

    std::string Text(int n) const { return std::string(m_messages.Get(n)); }
    // The warning that the outcome is not known, naming a key or a card as the medium is.
    // The unknown outcome's message: the unit left the write unanswered (the default), refused part
    // of it, or the medium was taken away.
    enum class UnknownCause { NoAnswer, Refused, Taken };
    // `readable`: the note knows what its medium held before, and a reading of the medium can
    // settle it; otherwise the operator is sent to the totals window.
    // How the box says the change can be settled: by a reading, by a reading that finds it whole
    // (a note of what was to be written, with the write's mark), or in the totals window only.
    enum class Settle { Reading, ProofOnly, HandOnly };
    std::string UnknownText(bool card, UnknownCause cause = UnknownCause::NoAnswer,
                            Settle settle = Settle::Reading) const {
        const int first = cause == UnknownCause::Refused ? (card ? 873 : 872)
                          : cause == UnknownCause::Taken ? (card ? 875 : 874)
                                                         : (card ? 866 : 864);
        return Text(first) + "\n" +
               Text(settle == Settle::HandOnly    ? 889
                    : settle == Settle::ProofOnly ? 959
                    : card                        ? 867
                                                  : 865);
    }
    // Whether the text tells an unknown outcome, whatever its cause.
    bool IsUnknownText(const std::string& text, bool card) const {
        for (UnknownCause cause : {UnknownCause::NoAnswer, UnknownCause::Refused, UnknownCause::Taken})
            for (Settle settle : {Settle::Reading, Settle::ProofOnly, Settle::HandOnly})
                if (text == UnknownText(card, cause, settle))
                    return true;
        return false;
    }

    // A configuration of the type, from its shipped description.
    std::unique_ptr<kestrix::CMemVarList> Layout(int type) const {
        auto list = std::make_unique<kestrix::CMemVarList>();
        kestrix::CKvConfFile conf(kData, 7);
        kestrix::CVarList ids;
        EXPECT_TRUE(conf.GetTypeCfg(*list, &ids, type, kData + "/KeyDesc/IdKey.txt", false)) << type;
        return list;
    }

    // The codes of the keys the tests program: password bytes, PINs and access keys.
    static constexpr progsim::KeyCodeStore kCodes = {
        {0x0A, 0x0B, 0x0C}, 0x1111, 0x2222, 0x3333, 0x4444, false};

    // A type-1 template: the codes of kCodes, user code 123, 500 units of credit, no dates.
    std::unique_ptr<kestrix::CMemVarList> Template() const {
        auto list = Layout(1);
        const std::pair<int, int32_t> values[] = {{1, 0x0A0B0C}, {2, 0x1111}, {3, 0x2222}, {900, 0x3333},
                                                  {901, 0x4444}, {904, 0},    {18, 123},   {16, 77},
                                                  {24, 300},     {10, 500},   {12, 1},     {906, 1}};
        for (auto [id, value] : values)
            EXPECT_EQ(kestrix::SetVarValueById(*list, static_cast<uint16_t>(id), value, 0), 1) << id;
        return list;
    }

    // A key programmed with the template's image (its password bytes as given), holding `credit`
    // in its first credit record and valid second and third records.
    progsim::Medium ProgrammedKey(int32_t credit, const progsim::KeyCodeStore& codes = kCodes,
                                  int32_t password = 0x0A0B0C) const {
        auto list = Template();
        kestrix::SetVarValueById(*list, 1, password, 0);
        kestrix::SetVarValueById(*list, 4, 256, 0);
        kestrix::SetVarValueById(*list, 5, 2, 0);
        kestrix::SetVarValueById(*list, 6, 2, 0);
        progsim::Medium key = progsim::MakeKey(progsim::KindOrdinaryKey,
                                               progsim::LayoutImage(*list, m_installation.cipherKey), codes);
        progsim::SetLockBytes(key, 0x01, 0x00);
        const uint8_t hi = static_cast<uint8_t>(credit >> 8), lo = static_cast<uint8_t>(credit);
        progsim::SetCreditRecord(key, 0x30, {hi, lo, 0, 0, 1, 0, 1, 5});
        progsim::SetCreditRecord(key, 0x38, {0, 0, 0, 0, 1, 0, 1, 5});
        progsim::SetCreditRecord(key, 0x40, {0, 0, 0, 0, 1, 0, 1, 5});
        return key;
    }

    // A card of the maker carrying the application programmed from the shipped template, as
    // progsim's "newcard app" makes it: credit 0, PINs 0.
    progsim::Medium TemplateCard() const {
        std::optional<progsim::Medium> card = progsim::CardFromConfigurationFile(
            kData + "/Template/User1.US1", kData, kData + "/KeyDesc/IdKey.txt", m_installation.cipherKey,
            m_installation.mifareKeyA.value_or(progsim::CardKey{}));
        EXPECT_TRUE(card.has_value());
        return card.value_or(progsim::Medium{});
    }

    // The shipped template a card of the maker carries ("newcard app"), with credit 300 and user
    // code 55: a Format of the card with a template of its PINs.
    std::unique_ptr<kestrix::CMemVarList> CardTemplate() const {
        auto list = std::make_unique<kestrix::CMemVarList>();
        kestrix::CKvConfFile conf(kData, 7);
        conf.SetCipherKey(m_installation.cipherKey);
        int type = 0;
        std::string path = kData + "/Template/User1.US1";
        EXPECT_TRUE(conf.OpenMemCfg(*list, nullptr, type, kData + "/KeyDesc/IdKey.txt", path));
        kestrix::SetVarValueById(*list, 10, 300, 0);
        kestrix::SetVarValueById(*list, 18, 55, 0);
        return list;
    }

    // Runs one operation on the program's worker, on this thread, as the dialog would.
    void RunOperation(kestrix::operations::TransferData& data, int32_t op, const std::string& port) {
        data.SetOperation(op);
        kestrix::operations::CKestrThread thread(m_messages, m_app);
        thread.SetOwner(&data);
        thread.SetControls(&m_host, &data.StopFlag());
        thread.SetPortName(port);
        thread.SetInstallation(m_installation);
        if (m_clock)
            thread.SetClock(m_clock);
        thread.SetFileWrites(m_files);
        thread.InitInstance();
        thread.Run();
        m_lastResult = thread.GetLastResult();
    }

    int CountCommands(uint8_t code) const {
        int n = 0;
        for (uint8_t c : m_unit->Counters().commands)
            n += c == code;
        return n;
    }

    // A credit of 5.00 added to the fixture's key (type 1, user code 123, 12.00 held with the mark
    // 5) that would leave 17.00 with the write's mark 6.
    static kestrix::operations::InDoubtRecords::Record CreditAdded(int32_t credit = 1700,
                                                                   uint16_t userCode = 123) {
        kestrix::operations::InDoubtRecords::Record r;
        r.state = kestrix::operations::InDoubtRecords::State::Unknown;
        r.noted = "16/12/26 04:31:07";
        r.type = 1;
        r.userCode = userCode;
        r.kind = 1;
        r.amount = 500;
        r.credit = credit;
        r.delta[kestrix::operations::TotalNcuAdded] = 500;
        r.mark = 6;
        r.before =
            kestrix::operations::InDoubtRecords::MediumState{1, userCode, credit - 500, 5, std::nullopt};
        return r;
    }
    // The fixture's key holding `credit` with `mark` as the counter of its three credit records.
    progsim::Medium MarkedKey(int32_t credit, uint8_t mark) const {
        progsim::Medium key = ProgrammedKey(credit);
        for (const size_t counter : {0x37, 0x3F, 0x47})
            key.memory.at(counter) = mark;
        return key;
    }
    // A maker's card whose application (type 1, user code 123, PINs kCardPin1 and kCardPin2) holds
    // `credit` in its three credit records, each with the counter `mark`.
    static constexpr uint16_t kCardPin1 = 0x1357, kCardPin2 = 0x2468;
    progsim::Medium CardHolding(int32_t credit, uint8_t mark, uint16_t pin1 = kCardPin1,
                                uint16_t pin2 = kCardPin2) const {
        kestrix::operations::ProgramCardSectorTable().ClearCardLayout();
        auto configuration = Layout(1);
        for (auto [id, value] : {std::pair{2, int{pin1}},
                                 {3, int{pin2}},
                                 {18, 123},
                                 {10, 500},
                                 {12, 1},
                                 {906, 1},
                                 {401, 1},
                                 {903, 1}})
            EXPECT_EQ(kestrix::SetVarValueById(*configuration, static_cast<uint16_t>(id), value, 0), 1) << id;
        const auto image = progsim::LayoutImage(*configuration, m_installation.cipherKey, 128);
        progsim::CardApplication application;
        application.id = kestrix::operations::ApplicationId1;
        application.sectors = {2, 3};
        application.keyA = *m_installation.mifareKeyA;
        application.keyB = progsim::CardKeyFromWords(pin1, pin2);
        application.data.assign(image.begin() + 32, image.end());
        const uint8_t record[8] = {
            static_cast<uint8_t>(credit >> 8), static_cast<uint8_t>(credit), 0, 0, 1, 0, 1, mark};
        for (const size_t at : {0x30, 0x38, 0x40})
            std::copy(std::begin(record), std::end(record),
                      application.data.begin() + static_cast<long>(at - 32));
        return progsim::MakeMakerCard(progsim::KindCard, {application});
    }

    // The keys of an application the card dialog clears.
    static constexpr progsim::CardKey kForeignKey = {1, 2, 3, 4, 5, 6};

    // An audit key read once: its header points past its text (by default, collected on 3 November
    // 2025 at 8).
    static progsim::Medium AuditKeyReadOnce(int day = 3, int hour = 8,
                                            const char* text = "DXS*1\r\nID1*9\r\n") {
        std::array<uint8_t, 64> header{};
        header[0x0C] = 0x55;
        header[0x0D] = 0xAA;
        header[0x35] = 9;
        std::tm clock{};
        clock.tm_year = 125;
        clock.tm_mon = 10;
        clock.tm_mday = day;
        clock.tm_hour = hour;
        return progsim::MakeAuditKey(header, clock, text);
    }

    // The template's card whose sector 6 holds data of another application, behind its own keys.
    progsim::Medium CardWithAnotherApplication() const {
        progsim::Medium card = TemplateCard();
        for (int i = 0; i < 48; ++i)
            card.memory[6 * 64 + i] = static_cast<uint8_t>(i + 1);
        progsim::SetTrailer(card, 6, {kForeignKey, progsim::ApplicationAccess, kForeignKey});
        return card;
    }

    // The audit key's configuration, as shipped.
    std::unique_ptr<kestrix::CMemVarList> AuditTemplate() const {
        auto list = std::make_unique<kestrix::CMemVarList>();
        kestrix::CKvConfFile conf(kData, 7);
        conf.SetCipherKey(m_installation.cipherKey);
        int type = 0;
        std::string path = kData + "/Template/Audit.ADT";
        EXPECT_TRUE(conf.OpenMemCfg(*list, nullptr, type, kData + "/KeyDesc/IdKey.txt", path));
        return list;
    }

    // The sector table as the card dialog leaves it: the maker's first application in sectors 2
    // and 3 written from the configuration (its keys as they are), sector 6 cleared.
    void EditSectorTable(kestrix::CMemVarList* configuration) const {
        using namespace kestrix;
        using namespace kestrix::operations;
        CardSectorTable& table = ProgramCardSectorTable();
        const uint8_t loginMask = LoginTry::PreviousKey | LoginTry::UnitKeyS | LoginTry::UnitKeyP;
        for (int sector : {2, 3}) {
            CardSector& s = table[sector];
            s = CardSector{};
            s.sector = static_cast<uint8_t>(sector);
            s.modified = 1;
            s.applicationId = ApplicationId1;
            s.variables = sector == 2 ? configuration : nullptr;
            s.state = SectorApplication;
            s.keySet = 1;
            s.previousKeyB = KeyDescriptor::Literal(KeyFromWords(0, 0));
            s.targetKeyA = KeyDescriptor::Literal(*m_installation.mifareKeyA);
            s.targetKeyB = KeyDescriptor::Literal(KeyFromWords(0, 0));
            s.access = progsim::ApplicationAccess;
            s.loginMask = loginMask;
        }
        CardSector& s6 = table[6];
        s6 = CardSector{};
        s6.sector = 6;
        s6.modified = 1;
        s6.state = SectorFree;
        s6.keySet = 1;
        s6.previousKeyB = KeyDescriptor::Literal(kForeignKey);
        s6.targetKeyA = s6.targetKeyB = KeyDescriptor::Unit('P');
        s6.access = progsim::ApplicationAccess;
        s6.loginMask = loginMask;
    }

    ScratchFolder m_folder;
    kestrix::InstallationValues m_installation;
    kestrix::MessageTable m_messages;
    ScriptedHost m_host;
    ScriptedApplication m_app;
    std::unique_ptr<progsim::ProgrammerUnit> m_unit;
    uint8_t m_lastResult = 0xFF;
    std::function<std::time_t()> m_clock;               // the worker's local clock when set
    kestrix::operations::FileWrites* m_files = nullptr; // the worker's file writes when set
};

// The writes of the worker's files, made to fail as a full disk does: the `failAt`th write (an
// append or a whole rewrite of any of them, counted from 1; 0: none) fails with ENOSPC; with
// `fromThenOn` every write from it on, or with `sameFile` every later write of its file (a line
// still fits where a whole file does not). The settings' saves are counted with them.
class FailingWrites : public kestrix::operations::FileWrites {
public:
    int Append(const std::string& path, const std::string& bytes, int64_t length, bool sync) override {
        if (Fails(path))
            return ENOSPC;
        return FileWrites::Append(path, bytes, length, sync);
    }
    int Replace(const std::string& path, const std::string& bytes) override {
        if (Fails(path))
            return ENOSPC;
        return FileWrites::Replace(path, bytes);
    }
    bool Fails(const std::string& path) {
        const int n = ++writes;
        if (failAt == 0 || n < failAt ||
            (n > failAt && !fromThenOn && !(sameFile && !failed.empty() && failed[0] == path)))
            return false;
        failed.push_back(path);
        return true;
    }
    int writes = 0;
    int failAt = 0;
    bool fromThenOn = false;
    bool sameFile = false;
    std::vector<std::string> failed;
};

// The medium a swap took off the unit: set on the unit's thread, read on the test's.
class TakenMedium {
public:
    void Set(std::optional<progsim::Medium> medium) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_medium = std::move(medium);
    }
    std::optional<progsim::Medium> Get() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_medium;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<progsim::Medium> m_medium;
};

// From now on, just before the unit serves its `nth` request (1: the next one), the medium on it
// is taken off and `next` put on in its place (nothing when none), as an operator swaps media
// mid-write; the request is then served on what is on the unit. The medium taken off, as it was
// then, is given once it has been taken.
inline std::shared_ptr<TakenMedium> SwapMediumAt(progsim::ProgrammerUnit& unit, int nth,
                                                 std::optional<progsim::Medium> next) {
    auto taken = std::make_shared<TakenMedium>();
    auto served = std::make_shared<int>(0);
    for (int code = 0; code < 256; ++code) {
        auto serve = unit.GetCommandHandler(static_cast<uint8_t>(code));
        if (!serve)
            continue;
        unit.SetCommandHandler(static_cast<uint8_t>(code),
                               [serve, served, nth, next, taken](progsim::ProgrammerUnit& u,
                                                                 const uint8_t* payload, size_t length) {
                                   if (++*served == nth) {
                                       taken->Set(u.RemoveMedium());
                                       if (next)
                                           u.PresentMedium(*next);
                                   }
                                   return serve(u, payload, length);
                               });
    }
    return taken;
}

// The lines of the operation log (CR LF ended).
inline std::vector<std::string> ReportLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = platform::ReadFileBytes(path).value_or("");
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// The fields after the date of an operation log line.
inline std::string Fields(const std::string& line) {
    const size_t tab = line.find('\t');
    return tab == std::string::npos ? line : line.substr(tab + 1);
}

inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace opstest
