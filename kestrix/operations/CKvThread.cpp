#include "kestrix/operations/CKvThread.h"

#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpDump.h"
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace kestrix::operations {

using namespace kestrix::link;

// The link's status texts are the first messages of the table, formatted with their arguments.
class CKvThread::LinkHostAdapter : public LinkHost {
public:
    explicit LinkHostAdapter(CKvThread& thread) : m_thread(thread) {}
    void ShowStatus(int message, const std::vector<LinkArgument>& arguments) override {
        if (!m_thread.m_messages)
            return m_thread.SetStatusText(std::string());
        const std::string_view format = m_thread.m_messages->LinkMessage(message);
        std::vector<platform::FormatArg> args;
        for (const auto& a : arguments) {
            if (const auto* n = std::get_if<int64_t>(&a))
                args.emplace_back(static_cast<long long>(*n));
            else
                args.emplace_back(std::get<std::string>(a));
        }
        std::string text;
        switch (args.size()) {
        case 0:
            text = platform::FormatChecked(format, {});
            break;
        case 1:
            text = platform::FormatChecked(format, {args[0]});
            break;
        case 2:
            text = platform::FormatChecked(format, {args[0], args[1]});
            break;
        case 3:
            text = platform::FormatChecked(format, {args[0], args[1], args[2]});
            break;
        case 4:
            text = platform::FormatChecked(format, {args[0], args[1], args[2], args[3]});
            break;
        default:
            text = platform::FormatChecked(format, {args[0], args[1], args[2], args[3], args[4]});
            break;
        }
        m_thread.SetStatusText(text);
    }
    void StepProgress(int steps) override {
        if (m_thread.m_host)
            m_thread.m_host->StepProgress(steps);
    }

private:
    CKvThread& m_thread;
};

namespace {

constexpr size_t kPortNameField = 12; // 11 characters and a terminating zero
// A programming run stopped with End once keys or cards were done.
constexpr int kStoppedAfterMediaMsg = 896;
constexpr uint32_t kQueueSize = 16400;

struct OperationMessages {
    int success;
    int error;
    int stop;
};

// Success, error and stop message of each operation code; -1 none.
constexpr OperationMessages kOperationMessages[] = {
    {111, 112, 113}, {-1, 114, 115}, {116, 117, 118}, {116, 117, 118}, {-1, 114, 115},
    {-1, 119, 120},  {-1, 117, 118}, {116, 117, 118}, {-1, 114, 115},  {-1, 114, 736},
    {-1, 114, 115},  {-1, 114, 115}, {111, 112, 113}, {111, 112, 113}, {111, 112, 113},
};

} // namespace

CKvThread::CKvThread() : m_linkHost(std::make_unique<LinkHostAdapter>(*this)) {}

CKvThread::~CKvThread() {
    Join();
}

void CKvThread::SetControls(WorkerHost* host, std::atomic<int>* stopFlag) {
    m_host = host;
    m_stopFlag = stopFlag;
}

void CKvThread::Start() {
    m_thread = std::thread([this] {
        InitInstance();
        Run();
    });
}

void CKvThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

std::string CKvThread::Msg(int n) const {
    if (!m_messages || std::find(m_messageIds.begin(), m_messageIds.end(), n) == m_messageIds.end())
        return std::string();
    return std::string(m_messages->Get(n));
}

void CKvThread::SetStatusText(const std::string& text) {
    if (m_host)
        m_host->SetStatusText(text + "\n");
}

int CKvThread::ShowBox(const std::string& text, unsigned type) {
    return m_host ? m_host->MessageBox(text, type) : IDOK;
}

bool CKvThread::IsStopRequested() const {
    return m_mediumWrites == 0 && IsStopPending();
}

void CKvThread::BeginMediumWrite() {
    if (m_mediumWrites++ > 0)
        return;
    // The medium may change from here: what it holds now is known again once its change is counted
    // (or found not made).
    m_writtenByPlace.try_emplace(m_mediumPlace, std::nullopt);
    m_job.stopFlag = &m_noStop;
    if (m_owner)
        m_owner->SetMediumUnderWay(IsCardDevice() ? MediumUnderWay::Card : MediumUnderWay::Key);
    // End pressed just before the first write went out: it is held back from here, and the
    // warning line, in place of the status line whose texts would overwrite it, says so.
    if (IsStopPending() && m_host) {
        m_host->SetWarningText(Msg(IsCardDevice() ? 871 : 870));
        m_host->ShowStatusLine(false);
        m_host->ShowWarningLine(true);
    }
}

void CKvThread::EndMediumWrite() {
    if (m_mediumWrites == 0 || --m_mediumWrites > 0)
        return;
    m_job.stopFlag = m_stopFlag;
    if (m_owner)
        m_owner->SetMediumUnderWay(MediumUnderWay::None);
}

CKvConfFile CKvThread::MakeConfFile(const std::string& baseFolder, uint32_t permissions) const {
    CKvConfFile conf(baseFolder, permissions);
    if (m_hasInstallation) {
        conf.SetCipherKey(m_installation.cipherKey);
        conf.SetMakerKeyCode(m_installation.makerCode);
    }
    return conf;
}

void CKvThread::LoadSettings() {
    m_settings = WorkerSettings{};
}

bool CKvThread::InitInstance() {
    LoadSettings();
    m_settings.CutToFields();
    InitMessageIds();

    // A port name ("COM1") fits the job's field; a device path is taken whole, since a cut
    // path would name another device.
    std::string portName = m_portName;
    if (portName.size() >= kPortNameField && portName.front() != '/')
        portName.resize(kPortNameField - 1);
    DdcmpJobSetDefaults(m_job, portName, m_installation.linkCode, static_cast<uint8_t>(m_settings.dump),
                        m_linkHost.get(), m_stopFlag);
    m_link = DdcmpLink{};
    m_buffersAllocated = DdcmpLinkAllocate(m_link);

    m_operation = m_owner ? m_owner->GetOperation() : -1;
    m_configuration = m_owner ? m_owner->GetConfiguration() : nullptr;
    if (m_configuration) {
        CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
        int type = 0;
        if (conf.GetKeyType(*m_configuration, type, nullptr))
            m_keyType = type;
        m_workingCopy = std::make_unique<CMemVarList>();
        if (!CKvConfFile::CopyVarList(*m_configuration, *m_workingCopy))
            ShowBox(Msg(74), MB_OK);
        else
            m_idList = std::make_unique<CVarList>();
    }
    LoadKeyData();
    return true;
}

int CKvThread::Run() {
    if (m_owner) {
        m_owner->SetSuccess(0);
        m_owner->SetOutcomeUnknown(false);
    }
    if (OpenPort() == kResultOk) {
        const std::string dumpPath = platform::JoinPath(m_settings.workDir, "Dump.txt");
        if (m_settings.dump == 1) {
            DdcmpDumpReset();
            DdcmpDumpOpen(dumpPath);
        }
        m_statusCode = StatusNone;
        m_statusText.clear();

        int success = -1, error = -1, stop = -1;
        uint8_t result = kResultError;
        if (!m_buffersAllocated) {
            ShowBox(Msg(74), MB_OK);
        } else {
            result = RunOperation(m_operation, success, error, stop);
        }
        m_lastResult = result;
        // What the medium in contact proved of earlier changes in doubt, before its own outcome.
        ReportSettledChanges();
        // A change the operation left unsettled (a link that failed under it) may be on its
        // medium: it stays in doubt. End is honoured again.
        for (const int id : std::vector<int>(m_openChanges))
            KeepChange(id);
        while (m_mediumWrites > 0)
            EndMediumWrite();

        if (m_statusCode == StatusError)
            ShowBox(m_statusText, MB_OK);
        else if (m_statusCode == StatusInfo)
            ShowBox(m_statusText, MB_OK | MB_ICONINFORMATION);
        if (!m_anotherMediumText.empty())
            ShowBox(std::exchange(m_anotherMediumText, std::string()), MB_OK | MB_ICONWARNING);

        const int32_t asked = m_owner ? m_owner->GetCount() : 0;
        const bool programming =
            m_operation == CodeProgram || m_operation == CodeWriteCard || m_operation == CodeAddApplication;
        const auto countMessage = [&] {
            if (m_messages && !Msg(170).empty())
                ShowBox(m_messages->Format(170, static_cast<int>(m_processedCount), static_cast<int>(asked)),
                        MB_OK);
        };
        const bool robotRun = m_settings.robot && m_operation == CodeProgram;
        if (robotRun && static_cast<int32_t>(m_processedCount) != asked) {
            countMessage();
        } else if (result == kResultOk && m_statusCode == StatusNone) {
            if (m_owner)
                m_owner->SetSuccess(1);
            if (success >= 0 && m_host && m_messages)
                m_host->ShowMessageDlg(m_messages->Format(success, static_cast<int>(m_processedCount)));
        } else if (result == kResultStopped && m_processedCount > 0 && programming) {
            // End once keys or cards were programmed: what was done, and that the run stopped
            // there (the stop message alone says a medium was left as it was).
            if (m_messages && !Msg(kStoppedAfterMediaMsg).empty())
                ShowBox(m_messages->Format(kStoppedAfterMediaMsg, static_cast<int>(m_processedCount),
                                           static_cast<int>(asked)),
                        MB_OK);
        } else {
            if (result == kResultStopped)
                ShowBox(stop >= 0 ? Msg(stop) : std::string(), MB_OK);
            else if (m_statusCode != StatusInfo)
                ShowBox(error >= 0 ? Msg(error) : std::string(), MB_OK | MB_ICONSTOP);
            if (static_cast<int32_t>(m_processedCount) != asked && m_processedCount > 0)
                countMessage();
        }

        // The questions about earlier changes in doubt once the operator knows how this operation
        // ended: each names the medium it asks about, which may no longer be on the unit.
        AskSettleQuestions();
        ReportLostLogLines();
        ReportChangesInDoubt();
        // A dump that could not be written whole is told, the file and why, as any other file:
        // what the operation did stands as told.
        if (m_settings.dump == 1) {
            DdcmpDumpFlush();
            if (const int error = DdcmpDumpError(); error != 0 && m_messages)
                ShowBox(m_messages->Format(kFileNotWrittenMsg, dumpPath.c_str(),
                                           WriteFailureReason(*m_messages, error).c_str()) +
                            "\n" + Msg(kDumpCutShortMsg),
                        MB_OK | MB_ICONWARNING);
        }

        if (m_owner) {
            // The number of media left to do, unless the operator stopped a run with End: the
            // count stays as they gave it (a robot's run gives the keys left).
            if (static_cast<int32_t>(m_processedCount) < asked && (result != kResultStopped || robotRun))
                m_owner->SetCount(asked - static_cast<int32_t>(m_processedCount));
            m_owner->SetThreadResult(m_keyType);
            m_owner->SetDeviceType(m_deviceType);
            m_owner->SetOutcomeUnknown(m_outcomeUnknown);
        }
    }

    if (m_port) {
        ComClose(m_port);
        m_port = 0;
    }
    if (m_settings.dump == 1 && DdcmpDumpIsOpen()) {
        DdcmpDumpFlush();
        DdcmpDumpClose();
    }
    ExitInstance();
    if (m_host)
        m_host->Finish();
    return 0;
}

void CKvThread::ExitInstance() {
    StoreSettings();
    m_link.receiveBuffer.clear();
    m_link.receiveBuffer.shrink_to_fit();
    m_link.sendBuffer.clear();
    m_link.sendBuffer.shrink_to_fit();
    m_buffersAllocated = false;
    SaveProfile();
    m_workingCopy.reset();
    m_idList.reset();
}

bool CKvThread::MessagesOf(int32_t operation, int& success, int& error, int& stop) {
    if (operation < FirstTransferOp || operation > LastTransferOp) {
        // No window passes such a code; it fails like a reading.
        success = stop = -1;
        error = 114;
        return false;
    }
    const OperationMessages& m = kOperationMessages[operation];
    success = m.success;
    error = m.error;
    stop = m.stop;
    return true;
}

uint8_t CKvThread::RunOperation(int32_t operation, int& success, int& error, int& stop) {
    if (!MessagesOf(operation, success, error, stop))
        return kResultError;
    switch (operation) {
    case CodeProgram:
    case CodeWriteCard:
    case CodeAddApplication:
        return OpWrite();
    case CodeReadKey:
    case CodeReadPages:
    case CodeProgrammerInfo:
    case CodeReadMasterKey:
    case CodeReadAuditKey:
        return OpRead();
    case CodeCreditSet:
    case CodeCreditAdd:
    case CodeReadCredit:
    case CodeCreditSubtract:
        return OpCredit();
    case CodeAutoAuditRead:
        return OpAutoAuditRead();
    case CodeReadCardHolder:
        return OpCard();
    case CodeSendFiles:
        return OpFileTransfer();
    default:
        return kResultError;
    }
}

// --- Connecting -------------------------------------------------------------------------------

uint8_t CKvThread::OpenPort() {
    m_port = ComOpen(m_job.portName, kQueueSize, kQueueSize);
    if (m_port == 0) {
        ShowBox(Msg(124), MB_OK);
        return kResultPortNotOpened;
    }
    if (!ComConfigure(m_port, 2400, 'N', 8, 1, 0)) {
        ComClose(m_port);
        m_port = 0;
        ShowBox(Msg(125), MB_OK);
        return kResultPortNotConfigured;
    }
    ComSetTurnaround(m_port, 10);
    return kResultOk;
}

void CKvThread::EndSessionFinis() {
    uint8_t answer = 0;
    DdcmpFinis(m_port, m_job, m_link, answer);
}

uint8_t CKvThread::FailSession(std::string text) {
    SetStatus(StatusError, std::move(text));
    EndSessionFinis();
    return kResultError;
}

uint8_t CKvThread::ConnectDevice(uint8_t& deviceType, int identifyOnly) {
    const std::string refusal =
        platform::FormatC("%s%s\n%s", Msg(206).c_str(), Msg(207).c_str(), Msg(208).c_str());
    if (m_host)
        m_host->SetProgressPos(0);
    m_statusCode = StatusNone;
    m_statusText.clear();
    const auto refuse = [&](const std::string& text) {
        m_statusText = text;
        m_statusCode = StatusError;
        return kResultOk;
    };
    uint8_t answer = 0;
    // What to return after a command the unit must accept: its failure as it stands, an error
    // when the unit did not answer, or the refusal with its text; nothing when it was accepted.
    const auto failure = [&](uint8_t result, int refusalText) -> std::optional<uint8_t> {
        if (result != kResultOk)
            return result;
        if (answer == kStatusNoAnswer)
            return kResultError;
        if (answer != kStatusAccepted)
            return refuse(Msg(refusalText));
        return std::nullopt;
    };

    uint8_t result = DdcmpLinkStart(m_port, m_job, m_link);
    if (result != kResultOk)
        return result;
    m_link.R = 1;
    m_link.N = 1;

    if (const auto stop = failure(DdcmpWhoAreYou(m_port, m_job, m_link, answer), 105))
        return *stop;

    uint8_t ident[256] = {};
    uint16_t length = 255;
    if (const auto stop = failure(CmdReadIdent(m_port, m_job, m_link, 1, length, ident, answer), 205))
        return *stop;
    length = std::min<uint16_t>(length, 255);
    ident[length] = 0;
    const size_t textLength = strnlen(reinterpret_cast<const char*>(ident), length);
    if (m_owner)
        m_owner->SetIdentification(ident, textLength);

    const char first = textLength ? static_cast<char>(ident[0]) : '\0';
    switch (first) {
    case 'F':
    case 'f':
        m_programmerKind = 1;
        break;
    case 'C':
    case 'c':
        m_programmerKind = 0;
        break;
    case 'M':
        m_programmerKind = 4;
        break;
    default:
        m_programmerKind = 2;
        break;
    }
    if (m_owner)
        m_owner->SetProgrammerKind(m_programmerKind);

    if ((m_programmerKind == 4 || m_programmerKind == 2) && m_operation == CodeReadMasterKey)
        return refuse(Msg(833));
    if (m_operation == CodeProgrammerInfo)
        return DdcmpFinis(m_port, m_job, m_link, answer);
    if (first != 'C' && first != 'c' && first != 'm')
        return refuse(refusal);
    if (m_host)
        m_host->ShowCardLogo(m_programmerKind == 2 || m_programmerKind == 4);
    if (identifyOnly)
        return kResultOk;
    if (m_settings.robot && m_operation == CodeProgram)
        return RobotWait();

    result = CmdD0(m_port, m_job, m_link, answer, deviceType);
    m_deviceType = deviceType;
    if (const auto stop = failure(result, 106))
        return *stop;
    if (m_operation == CodeWriteCard)
        return kResultOk;
    if (IsCardDevice())
        return ConnectCard(answer);
    if (deviceType == 1 && m_operation != CodeReadCardHolder)
        return ReadAccessKeyCodes(m_port, answer);
    return kResultOk;
}

uint8_t CKvThread::RobotWait() {
    uint8_t answer = 0;
    return PollStatusFlags(m_port, answer, 724,
                           [](uint8_t first, uint8_t second) { return first == 0 && second == 0; });
}

uint8_t CKvThread::OpRead() {
    uint8_t result = ConnectDevice(m_deviceType, 0);
    if (result != kResultOk)
        return result;
    if (m_statusCode == StatusError) {
        EndSessionFinis();
        return kResultError;
    }
    if (m_operation == CodeReadAuditKey && m_deviceType != 8)
        return FailSession(Msg(855));
    // A key read to be written back as a user key: an audit key (whose reading would collect and
    // may erase its audit), a maker's key or a medium that cannot be programmed is left as it is.
    if (m_owner && m_owner->IsUserKeyOnly() && (m_deviceType == 2 || m_deviceType == 8 || m_deviceType == 16))
        return FailSession(Msg(104));
    if (m_operation == CodeProgrammerInfo)
        return kResultOk;
    if (IsCardDevice())
        return ReadCard();
    return ReadKey(m_deviceType);
}

uint8_t CKvThread::OpWrite() {
    LoadConfigFlags();
    m_programmedAmount = 0;
    m_operationKind = 0;
    m_keyFailed = 0;
    if (m_host)
        m_host->SetProgressRange(0, 100);
    const int32_t asked = m_owner ? m_owner->GetCount() : 1;
    for (;;) {
        if (m_host)
            m_host->SetProgressPos(0);
        uint8_t result = ConnectDevice(m_deviceType, 0);
        if (result != kResultOk)
            return result;
        if (m_statusCode == StatusError) {
            EndSessionFinis();
            return kResultError;
        }
        const int fit = CKvConfFile::CompareDeviceType(m_programmerKind, m_deviceType, m_keyType);
        if (fit == -1 || fit == -2)
            return FailSession(Msg(fit == -1 ? 759 : 760));
        if ((m_operation == CodeWriteCard || m_operation == CodeAddApplication) && !IsCardDevice())
            return FailSession(Msg(794));
        // A key or card that ends up not counted gives back the user code it took, so that the
        // configuration goes on from the keys and cards really written.
        const uint32_t countedBefore = m_processedCount;
        CMemVar* userCode = m_configuration ? FindMemVarById(*m_configuration, 18) : nullptr;
        const int32_t codeBefore = userCode ? userCode->GetValue(0) : 0;
        // A medium whose outcome is unknown may hold it: it is not given back.
        m_outcomeUnknown = false;
        const auto giveBackUserCode = [&] {
            if (!userCode || m_processedCount != countedBefore)
                return;
            if (!m_outcomeUnknown) {
                userCode->SetValue(codeBefore, 0);
                return;
            }
            // Unknown: the code moves on even when the run ended before taking it, so that no two
            // media the operator may go on with share one.
            if (userCode->GetValue(0) == codeBefore && userCode->HasAttr(0) && m_flags.userCode &&
                MovesUserCode())
                MoveUserCodeOn(*userCode, codeBefore);
        };
        result = IsCardDevice() ? OpCardWrite() : WriteKey(m_deviceType);
        giveBackUserCode();
        if (result != kResultOk)
            return result;
        if (m_host)
            m_host->SetProgressPos(100);
        if (static_cast<int32_t>(m_processedCount) >= asked)
            return kResultOk;
        // End pressed while the medium was written: the run stops before the next one.
        if (TakeStop())
            return kResultStopped;
        const std::string question =
            (m_messages ? m_messages->Format(121, static_cast<int>(m_processedCount)) : std::string()) +
            ". " + Msg(122) + ", " + Msg(123);
        if (ShowBox(question, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
            return kResultOk;
        // The next medium of the run: its questions, and what it holds once written, are its own.
        ++m_mediumPlace;
    }
}

uint8_t CKvThread::OpCard() {
    uint8_t result = ConnectDevice(m_deviceType, 0);
    if (result != kResultOk)
        return result;
    if (m_statusCode == StatusNone && IsCardDevice()) {
        result = ReadCardHolder();
        if (result != kResultOk)
            return result;
    } else if (m_statusCode == StatusNone) {
        m_statusText = Msg(794);
        m_statusCode = StatusError;
    }
    uint8_t answer = 0;
    return DdcmpFinis(m_port, m_job, m_link, answer);
}

uint8_t CKvThread::OpFileTransfer() {
    uint64_t total = 256;
    if (m_owner && m_owner->GetFileList()) {
        for (const std::string& path : *m_owner->GetFileList()) {
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            std::ifstream readable(path, std::ios::binary);
            if (!error && readable)
                total += size;
        }
    }
    if (m_host)
        m_host->SetProgressRange(0, static_cast<int>(std::min<uint64_t>(total, INT32_MAX)));
    LoadConfigFlags();
    const uint8_t result = ConnectDevice(m_deviceType, 0);
    if (result != kResultOk)
        return result;
    if (m_statusCode == StatusError) {
        EndSessionFinis();
        return kResultError;
    }
    return SendFilesToAuditKey(m_deviceType);
}

} // namespace kestrix::operations
