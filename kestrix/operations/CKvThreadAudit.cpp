// Audit keys: their text read into historical audit files (one per reading, one folder per
// month, a clock record after the first line), the automatic reading of one key after another
// with a PREL copy of each file, and files sent to an audit key.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/FileWrites.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Paths.h"
#include "platform/core/SteadyClock.h"
#include "platform/core/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

// The byte that ends a text on the key. Reading turns it into a line feed, and writing puts it
// after the last byte of each file.
constexpr uint8_t kEndMarker = 0x1A;
constexpr uint32_t kBlockSize = 64;
// This block holds no text: reading skips it and writing steps over it, so both sides must agree
// on its number.
constexpr uint32_t kClockBlock = 2048;
constexpr platform::Milliseconds kPauseBetweenKeys{4000};
// The pause is slept in slices of this length with a look at the stop request before each, so 4000
// ms are 40 slices and a stop is noticed within about one slice.
constexpr platform::Milliseconds kPauseSlice{100};

// Local time, not UTC. The formatted text with its closing zero must fit in 64 bytes.
std::string TimeText(std::time_t t, const char* format) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Writes the bytes to a new file of a unique name in the folder, synced; its path, or empty. A sync
// that fails sets `syncError` (the file is gone).
std::string WriteTemporary(const std::string& folder, const std::string& bytes, platform::FileSync& sync,
                           int& syncError) {
    // Cleared first, because the caller tells the failures apart by it: an empty path with 0 here
    // means the file could not be created or written, not that its sync failed.
    syncError = 0;
    std::string path = platform::JoinPath(folder, "Audit.XXXXXX");
    // mkstemp replaces the X's in place, so path then holds the real name. The file lies in the
    // folder of the final name, so the later rename stays within one file system.
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return std::string();
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked; the loop goes on from the first byte not yet
        // taken.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return std::string();
        }
        done += static_cast<size_t>(n);
    }
    syncError = sync.Sync(fd);
    // close stands first in the condition so that the descriptor is closed even when the sync
    // failed.
    if (::close(fd) != 0 || syncError != 0) {
        ::unlink(path.c_str());
        return std::string();
    }
    ::chmod(path.c_str(), 0644);
    return path;
}

// Opening with "wb" empties a file that already has the target name, so callers pass a temporary
// name and rename it once the copy is complete.
bool CopyReplacing(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in)
        return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[4096];
    bool ok = true;
    size_t n = 0;
    // After a failed write the source is still read to its end, but nothing more is written, and
    // ok stays false.
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = ok && std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // fclose writes out the last buffered bytes and can fail there, so its result counts too. It
    // stands before ok so that the file is closed in either case.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

} // namespace

std::string CKvThread::MakeReportDir() {
    // One clock reading serves both the folder and the file name, so a reading at the turn of a
    // month cannot get the folder of one month and the day of another. On the 5th at 14:07:09 the
    // name is 05_140709.txt.
    const std::time_t now = Now();
    const std::string folder =
        platform::JoinPath(platform::FromWindowsPath(m_settings.auditHistDir), TimeText(now, "%Y_%m"));
    // A folder that already exists is the normal case after the first reading of a month. Only a
    // missing parent is reported here; another failure shows up in ReadAudit when the temporary
    // file cannot be created.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno == ENOENT) {
        ShowBox(
            platform::FormatC("CKvThread::MakeReportDir\nERROR: Cannot create directory %s", folder.c_str()),
            MB_OK);
        return std::string();
    }
    return platform::JoinPath(folder, TimeText(now, "%d_%H%M%S.txt"));
}

// Callers must look at both the result and the status: kResultOk with a status other than accepted
// means that the key refused a block and no file was written. With both good, the file exists
// under name. The name is set before reading starts, so it is filled on later failures as well.
uint8_t CKvThread::ReadAudit(uint8_t port, uint16_t first, uint16_t last, std::string& name,
                             uint8_t& status) {
    name = MakeReportDir();
    if (name.empty())
        return kResultError;

    std::string text; // the blocks as the key gives them, end markers turned into line feeds
    uint8_t previous[kBlockSize] = {};
    uint8_t result = kResultOk;
    status = kStatusAccepted;
    // The counter is wider than the 16-bit bounds, so a last block of 65535 still ends the loop
    // instead of wrapping to 0.
    for (uint32_t n = first; n <= last; ++n) {
        if (n == kClockBlock)
            continue;
        if (IsStopRequested()) {
            result = kResultStopped;
            break;
        }
        uint8_t block[kBlockSize] = {};
        result = CmdReadMemory(port, m_job, m_link, n, kBlockSize, block, status);
        if (result != kResultOk || status != kStatusAccepted)
            break;
        // A zero byte ends the useful text of a block, so the marker is looked for only before it.
        // With a marker at index 9 and the first zero at 40, 40 bytes are searched and 10 are
        // kept, the marker included. A marker behind the zero is ignored.
        const auto* zero = static_cast<const uint8_t*>(std::memchr(block, 0, kBlockSize));
        const size_t searched = zero ? static_cast<size_t>(zero - block) : kBlockSize;
        const auto* marker = static_cast<const uint8_t*>(std::memchr(block, kEndMarker, searched));
        // A final block without a marker adds nothing to the text. It passes silently if it starts
        // with a carriage return and the block before it ended with the marker, as after a text of
        // 63 bytes plus marker that fills its block exactly. Otherwise the operator gets message
        // 163, and the text read so far is still filed.
        if (n == last && !marker) {
            if (!(block[0] == 0x0D && previous[kBlockSize - 1] == kEndMarker))
                ShowBox(Msg(163), MB_OK);
            break;
        }
        const size_t count = marker ? static_cast<size_t>(marker - block) + 1 : kBlockSize;
        // Kept before the markers are replaced below, since the check on the last block looks for
        // the marker itself. Clearing first leaves the final byte 0 when the block had a zero in
        // it.
        std::memset(previous, 0, sizeof previous);
        std::memcpy(previous, block, searched);
        // A marker does not end the loop: reading goes on to the last block, so several texts on
        // the key come out one after another, each closed by a line feed.
        for (uint8_t& b : block)
            if (b == kEndMarker)
                b = '\n';
        text.append(reinterpret_cast<const char*>(block), count);
    }
    // A stop, a failed command or a refusal leaves here, before any file is made, so a partial
    // text is never filed.
    if (result != kResultOk || status != kStatusAccepted)
        return result;

    // The text as a text-mode reading gives it (CR LF as LF), the clock record after its first
    // line, every line end written as CR LF.
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped; a lone one stays. Markers
        // are already line feeds here, so a carriage return before a marker goes too.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lines += text[i];
    }
    const size_t firstEnd = lines.find('\n');
    std::string firstLine = firstEnd == std::string::npos ? lines : lines.substr(0, firstEnd + 1);
    const std::string rest = firstEnd == std::string::npos ? std::string() : lines.substr(firstEnd + 1);
    // A text without a line end, or no text at all, still gets one, so that the clock record
    // starts on a line of its own.
    if (firstLine.empty() || firstLine.back() != '\n')
        firstLine += '\n';
    // The clock record: the key's clock, then the computer's.
    const std::string clock = platform::FormatC("MR5*%X*0*3*%X\n", static_cast<unsigned>(m_job.mr5Second),
                                                static_cast<unsigned>(m_job.mr5First));
    const std::string contents = platform::ToCrLf(firstLine + clock + rest);

    // The file is on the disk, its name too, before the key may be erased: an audit read from a
    // key exists nowhere else once the key is. A sync that fails leaves no file, and the key as it
    // is, told.
    FileWrites& files = m_files ? *m_files : FileWrites::System();
    const auto notSynced = [&](int error) {
        ShowBox(m_messages ? m_messages->Format(kFileNotWrittenMsg, name.c_str(),
                                                WriteFailureReason(*m_messages, error).c_str()) +
                                 "\n" + Msg(kAuditKeptOnKeyMsg)
                           : std::string(),
                MB_OK | MB_ICONWARNING);
        return kResultError;
    };
    int syncError = 0;
    const std::string temporary = WriteTemporary(platform::FolderOf(name), contents, files, syncError);
    // Tested before the empty path, because a failed sync returns an empty path as well and has
    // its own message.
    if (syncError != 0)
        return notSynced(syncError);
    if (temporary.empty()) {
        ShowBox(m_messages ? m_messages->Format(143, platform::FileNameOf(name)) : std::string(), MB_OK);
        return kResultError;
    }
    // The final name appears only with complete contents. Names are exact to the second, so a
    // second reading within the same second meets the first one's file, which is kept.
    if (!platform::RenameNoReplace(temporary, name)) {
        ::unlink(temporary.c_str());
        ShowBox("CKvThread::ReadAudit\nError creating Historical Audit File", MB_OK);
        // The text is in no file: the key must keep it.
        return kResultError;
    }
    // Syncing the file does not secure its directory entry; the folder needs its own sync. If that
    // fails, the file is removed so that the error result never goes with a file left under this
    // name.
    if (const int error = files.SyncFolderOf(name); error != 0) {
        ::unlink(name.c_str());
        return notSynced(error);
    }
    return kResultOk;
}

// User code and extension pass through SafeFileNameComponent because both become part of a file
// name. Code 42 with extension txt at 14:07:09 ends in _140709_42.txt, after PREL_ and the day.
std::string CKvThread::GetHistoricalAuditName(const std::string& userCode) const {
    const std::time_t now = Now();
    std::string extension = platform::SafeFileNameComponent(m_settings.autoAuditExt);
    return platform::JoinPath(platform::FromWindowsPath(m_settings.autoAuditDir),
                              "PREL_" + TimeText(now, "%Y%m%d") + "_" + TimeText(now, "%H%M%S") + "_" +
                                  platform::SafeFileNameComponent(userCode) + "." + extension);
}

// This reads the clock separately from GetHistoricalAuditName, so the two names can differ by a
// second. Nothing relies on them matching, as the caller keeps both.
std::string CKvThread::GetHistoricalAuditTmpName(const std::string& userCode) const {
    const std::time_t now = Now();
    return platform::JoinPath(platform::FromWindowsPath(m_settings.autoAuditDir),
                              "PREL_" + TimeText(now, "%Y%m%d") + "_" + TimeText(now, "%H%M%S") + "_" +
                                  platform::SafeFileNameComponent(userCode) + ".tmp");
}

// Shows exactly one closing box for a key. The order of the tests matters: a stop comes before the
// already-read message, and both come before any copying.
void CKvThread::EndOfKeyReport(int alreadyRead) {
    CMemVarList* list = m_configuration;
    CMemVar* userCode = list ? FindMemVarById(*list, 18) : nullptr;
    std::string code = userCode ? userCode->GetString(0, false) : std::string();
    const std::string closing = Msg(741);
    if (GetStatusCode() == StatusStopped) {
        // The key was not read to its end: nothing of it is copied.
        ShowBox(platform::FormatC("%s\n%s", Msg(115).c_str(), closing.c_str()), MB_OK);
        return;
    }
    if (alreadyRead) {
        ShowBox(platform::FormatC("%s\n%s", Msg(848).c_str(), closing.c_str()), MB_OK);
        return;
    }
    const std::string historical = m_owner ? m_owner->GetAuditFileName() : std::string();
    if (historical.empty()) {
        ShowBox(platform::FormatC("%s %s: %s\n%s", Msg(739).c_str(), code.c_str(), Msg(740).c_str(),
                                  closing.c_str()),
                MB_OK);
        return;
    }
    // The user code is a number: a key that holds none holds 0.
    if (userCode && userCode->GetValue(0) == 0 && m_settings.askUserCode == 1 && m_host) {
        m_host->AskUserCode(*userCode);
        // Read again because AskUserCode is given the variable itself and the code taken above may
        // be out of date. The file names below are built from it, so they must come after the
        // question.
        code = userCode->GetString(0, false);
    }
    const std::string temporary = GetHistoricalAuditTmpName(code);
    const std::string final = GetHistoricalAuditName(code);
    const bool copied = CopyReplacing(historical, temporary);
    // The rename does not replace an existing file, so an earlier PREL copy of the same name
    // survives and this one counts as failed.
    const bool renamed = copied && platform::RenameNoReplace(temporary, final);
    if (copied && !renamed)
        ::unlink(temporary.c_str());
    if (renamed) {
        ShowBox(platform::FormatC("%s %s %s %s\n%s", Msg(739).c_str(), code.c_str(), Msg(744).c_str(),
                                  final.c_str(), closing.c_str()),
                MB_OK | MB_ICONINFORMATION);
    } else {
        // The historical file is only read here, so after a failed copy the box names it as the
        // place where the audit still is.
        ShowBox(platform::FormatC("%s %s %s %s %s\n%s", Msg(739).c_str(), code.c_str(), Msg(742).c_str(),
                                  Msg(743).c_str(), historical.c_str(), closing.c_str()),
                MB_OK | MB_ICONSTOP);
    }
}

// Runs as a loop of steps: 1 connects, 3 asks what is attached, 15 reads the header, 16 and 17
// take the text, and the end step closes the session, reports, pauses and goes back to 1. It has
// no last key: it ends only by a stop or a failure, and each return goes through finish.
uint8_t CKvThread::OpAutoAuditRead() {
    CMemVarList own;
    if (!m_configuration)
        m_configuration = &own;
    CMemVarList& list = *m_configuration;
    int keyFlag = 0;
    int alreadyRead = 0;
    int state = 1;
    if (m_host) {
        m_host->SetCaption(Msg(738));
        m_host->SetWarningText(Msg(737));
        m_host->ShowWarningLine(false);
        m_host->ShowProgress(false);
    }
    uint8_t status = 0;
    const auto stopped = [&] {
        TakeStop();
        SetStatus(StatusStopped, std::string());
        state = kEndStep;
    };
    const auto outcome = [&](uint8_t result, int next, const std::string& refusal) {
        return StepOutcome(result, status, state, next, refusal);
    };
    // A list borrowed from this function's stack must not stay in m_configuration after the
    // return. A configuration that was there before is left alone.
    const auto finish = [&](uint8_t result) {
        if (m_configuration == &own)
            m_configuration = nullptr;
        return result;
    };

    for (;;) {
        if (IsStopRequested()) {
            // In step 1 no session is open, so a stop can return at once. In a later step it is
            // sent to the end step, which closes the session first.
            if (state == 1)
                return finish(kResultStopped);
            stopped();
        }
        std::optional<uint8_t> stop;
        switch (state) {
        case 1: {
            // Every key starts afresh: what the last key left is not reported again.
            SetStatus(StatusNone, std::string());
            uint8_t unused = 0;
            const uint8_t result = ConnectDevice(unused, 1);
            if (result != kResultOk)
                return finish(result);
            if (GetStatusCode() == StatusError) {
                state = kEndStep;
            } else if (m_programmerKind == 2 || m_programmerKind == 4) {
                // The error goes through the end step, so the session is closed before
                // kResultError ends the whole operation.
                SetStatus(StatusError, Msg(761));
                state = kEndStep;
            } else {
                if (m_host) {
                    m_host->ShowStatusLine(false);
                    m_host->ShowWarningLine(true);
                }
                state = 3;
            }
            break;
        }
        case 3: {
            uint8_t kind = 0;
            const uint8_t result = CmdD0(m_port, m_job, m_link, status, kind);
            if (result != kResultOk)
                return finish(result);
            // Only kind 8 is read as an audit key. Another kind, or a refusal, goes to the end
            // step with keyFlag 0: the session is closed without a report and the loop tries again
            // after the pause.
            if (status == kStatusAccepted && kind == 8) {
                m_deviceType = kind;
                if (m_host) {
                    m_host->ShowWarningLine(false);
                    m_host->ShowStatusLine(true);
                    m_host->ShowProgress(true);
                }
                keyFlag = 1;
                state = 15;
            } else {
                keyFlag = 0;
                state = kEndStep;
            }
            break;
        }
        case 15: {
            // The list is emptied and laid out anew for each key, so that a user code or read mark
            // of the last key cannot be taken for this one's.
            DeleteAllVars(list);
            CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
            std::string descPath;
            if (!conf.GetDescFileName(18, descPath) ||
                !conf.GetDefCfg(list, m_idList.get(), descPath, m_settings.idFile, false))
                return finish(kResultError);
            stop = outcome(ReadAuditKeyHeader(m_port, status, list), 16, Msg(103));
            // Variable 519 is looked at only once the header was accepted. A nonzero value means
            // the audit was read before: the text steps are skipped and the report says so.
            if (!stop && state == 16) {
                const CMemVar* v519 = FindMemVarById(list, 519);
                alreadyRead = v519 && v519->GetValue(0) != 0 ? 1 : 0;
                if (alreadyRead)
                    state = kEndStep;
            }
            break;
        }
        case 16:
        case 17:
            stop = AuditKeyTextStep(state, status, list);
            break;
        default: {
            uint8_t answer = 0;
            const uint8_t result = DdcmpFinis(m_port, m_job, m_link, answer);
            if (result != kResultOk)
                return finish(result);
            // An error recorded for one key ends the automatic reading, not just that key.
            if (answer != kStatusAccepted || GetStatusCode() == StatusError)
                return finish(kResultError);
            // After a report the loop goes on to the next key, even if this one was stopped.
            // Without an audit key, a stop ends the operation.
            if (keyFlag)
                EndOfKeyReport(alreadyRead);
            else if (GetStatusCode() == StatusStopped)
                return finish(kResultStopped);
            if (m_host) {
                m_host->ShowStatusLine(false);
                m_host->ShowWarningLine(true);
                m_host->ShowProgress(false);
            }
            // The pause between keys ends early when the operator stops.
            for (auto waited = platform::Milliseconds{0}; waited < kPauseBetweenKeys && !IsStopRequested();
                 waited += kPauseSlice)
                platform::SleepScaled(kPauseSlice);
            state = 1;
            break;
        }
        }
        if (stop)
            return finish(*stop);
    }
}

// A file that cannot be opened, or one that does not fit, returns kResultOk with StatusError set.
// The caller must therefore check the status code as well as the result.
uint8_t CKvThread::WriteFilesToAuditKey(uint8_t port, uint8_t& status, CMemVarList& list) {
    const CMemVar* v518 = FindMemVarById(list, 518);
    // Variable 518 gives the size in blocks; if it is missing or 0, 1024 is taken.
    const uint32_t pages = v518 && v518->GetValue(0) != 0 ? static_cast<uint32_t>(v518->GetValue(0)) : 1024;
    uint32_t block = 1;
    uint8_t buffer[kBlockSize] = {0x0D};
    const std::vector<std::string> none;
    const std::vector<std::string>& files =
        m_owner && m_owner->GetFileList() ? *m_owner->GetFileList() : none;
    const std::vector<std::string>* names = m_owner ? m_owner->GetFileNames() : nullptr;

    // Sends the buffer to the current block and moves on; nullopt to go on, else the result.
    const auto send = [&]() -> std::optional<uint8_t> {
        const uint8_t result = CmdWriteMemory(port, m_job, m_link, block, buffer, kBlockSize, 0, status);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
        // The filler makes the bytes behind a short last piece carriage returns rather than
        // remains of the block sent before.
        std::memset(buffer, 0x0D, sizeof buffer);
        ++block;
        // Block 2047 is followed by 2049.
        if (block == kClockBlock)
            ++block;
        // Checked after the block is sent, on the next free number, which must itself stay below
        // the limit. With 1024 blocks the last one that can be filled without the error is 1022,
        // leaving 1023 as the next free block.
        if (block >= pages) {
            SetStatus(StatusError, Msg(847));
            return kResultOk;
        }
        return std::nullopt;
    };

    for (size_t i = 0; i < files.size(); ++i) {
        const std::string shown = names && i < names->size() ? (*names)[i] : platform::FileNameOf(files[i]);
        SetStatusText(m_messages ? m_messages->Format(846, shown) : std::string());
        // Variable 520 + i records where file i starts. If the first file has 100 bytes it takes
        // blocks 1 and 2, so 520 holds 1 and 521 holds 3.
        SetVarValueById(list, static_cast<uint16_t>(520 + i), static_cast<int32_t>(block), 0);
        std::FILE* file = std::fopen(files[i].c_str(), "rb");
        if (!file) {
            SetStatus(StatusError, m_messages ? m_messages->Format(702, files[i]) : std::string());
            return kResultOk;
        }
        bool marked = false;
        for (;;) {
            if (IsStopRequested()) {
                std::fclose(file);
                return kResultStopped;
            }
            uint8_t piece[kBlockSize];
            const size_t n = std::fread(piece, 1, kBlockSize, file);
            if (n == 0)
                break;
            std::memcpy(buffer, piece, n);
            // A short piece is the last one and has room for the marker: of 100 bytes the second
            // piece has 36, and the marker goes to index 36.
            if (n < kBlockSize) {
                buffer[n] = kEndMarker;
                marked = true;
            }
            if (const auto end = send()) {
                std::fclose(file);
                return *end;
            }
            if (marked)
                break;
        }
        std::fclose(file);
        // A file whose length is a multiple of 64 had no room for its marker, so it gets a block
        // of its own: 128 bytes take three blocks. An empty file takes one block in the same way.
        if (!marked) {
            buffer[0] = kEndMarker;
            if (const auto end = send())
                return *end;
        }
    }
    // Reached only when all files were sent: 501 becomes the next free block and 503 the number of
    // files, ready for the header that the caller writes next.
    SetVarValueById(list, 501, static_cast<int32_t>(block), 0);
    SetVarValueById(list, 503, static_cast<int32_t>(files.size()), 0);
    return kResultOk;
}

uint8_t CKvThread::SendFilesToAuditKey(uint8_t kind) {
    CMemVarList own;
    CMemVarList* work = m_workingCopy.get();
    if (!work) {
        // Without a configuration the key's header is taken into the audit key's own layout.
        CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
        std::string descPath;
        if (!conf.GetDescFileName(18, descPath) ||
            !conf.GetDefCfg(own, m_idList.get(), descPath, m_settings.idFile, false))
            return kResultError;
        work = &own;
    }
    uint8_t status = 0;
    int step = 15;
    // For another kind of key the loop below does not run, but the session is still ended at the
    // bottom.
    if (kind != 8) {
        SetStatus(StatusError, Msg(104));
        step = kEndStep;
    }
    const auto outcome = [&](uint8_t result, int next, const std::string& refusal) {
        return StepOutcome(result, status, step, next, refusal);
    };
    while (step != kEndStep) {
        if (TakeStop())
            break;
        std::optional<uint8_t> stop;
        switch (step) {
        case 15: {
            stop = outcome(ReadAuditKeyHeader(m_port, status, *work), 12, Msg(103));
            const CMemVar* v519 = FindMemVarById(*work, 519);
            const CMemVar* v501 = FindMemVarById(*work, 501);
            // Writing starts again at block 1 and would destroy what is there. 519 at 0 means not
            // yet read, and 501 at 2 or more means at least block 1 is in use, so such a key is
            // refused. One that is empty or already read may be written.
            if (!stop && step == 12 && v519 && v519->GetValue(0) == 0 && v501 && v501->GetValue(0) >= 2) {
                SetStatus(StatusError, platform::FormatC("%s\n%s", Msg(844).c_str(), Msg(845).c_str()));
                step = kEndStep;
            }
            break;
        }
        case 12:
            PrepareVariables(false, -1, -1);
            // A file that cannot be opened or does not fit still leaves the key's status accepted:
            // the header then records the start blocks set so far, with the next free block and
            // the number of files as they were read.
            stop = outcome(WriteFilesToAuditKey(m_port, status, *work), 18, Msg(209));
            break;
        case 18:
            // The header goes last because the start blocks, the next free block and the file
            // count are set while the files are sent.
            stop = outcome(WriteAuditKeyHeader(m_port, status, *work), kEndStep, Msg(209));
            break;
        default:
            step = kEndStep;
            break;
        }
        if (stop)
            return *stop;
    }
    // A key that ended with an error status is not counted.
    if (GetStatusCode() == StatusNone)
        ++m_processedCount;
    return EndSession();
}

} // namespace kestrix::operations
