// The operation log: one line per programmed medium or credit change, appended to the file the
// totals window reads back.
#include "kestrix/operations/CKvThread.h"

#include "kestrix/model/KeyCardType.h"
#include "platform/core/CheckedFormat.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix::operations {

namespace {

// Appends the bytes to the open file as one piece: on a write that fails part-way (a full disk, a
// file-size limit) the file is cut back to the length it had, so that no fragment of a line is
// left for the reader to take as a record. The error, 0 when the bytes are on the file.
int AppendWhole(int fd, const std::string& bytes, off_t length) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            while (::ftruncate(fd, length) != 0 && errno == EINTR) {
            }
            return error;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

std::string CKvThread::LogRecord::Line() const {
    return InDoubtRecords::LogLine(date, type, userCode, kind, amount);
}

CKvThread::LogRecord CKvThread::MakeLogRecord(const CMemVarList& list) const {
    LogRecord record;
    record.date = InDoubtRecords::LogDate(Now());

    int type = 0;
    CKvConfFile conf = MakeConfFile(std::string(), m_settings.permissions);
    conf.GetKeyType(list, type, nullptr);
    record.type = type;
    if (!IsTypeWithoutUserCode(type))
        if (const CMemVar* v18 = FindMemVarById(list, 18))
            record.userCode = static_cast<uint16_t>(v18->GetValue(0));
    record.kind = m_operationKind;
    record.amount = m_operationKind == 0 ? m_programmedAmount : m_changedAmount;
    return record;
}

void CKvThread::AppendLogRecord(const CMemVarList& list) {
    AppendLogLine(MakeLogRecord(list));
}

bool CKvThread::AppendLogLine(const LogRecord& record) {
    const auto lost = [this](int error) {
        if (m_lostLogLines++ == 0)
            m_lostLogReason = std::strerror(error);
        return false;
    };
    // Every line of the log file ends in CR LF.
    const int fd = ::open(m_settings.reportPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return lost(errno);
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return lost(error);
    }
    // A last line left without its line end (a log edited by hand) is ended first, so that the
    // new record does not run on into it.
    char last = '\n';
    const bool unended = st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    std::string line = record.Line() + "\r\n";
    if (unended)
        line.insert(0, "\r\n");
    // The line is written whole or not at all.
    int error = AppendWhole(fd, line, st.st_size);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return lost(error);

    LogEvent(record.date, record.type, record.userCode.value_or(0), record.kind, record.amount);
    return true;
}

void CKvThread::ReportLostLogLines() {
    if (m_lostLogLines == 0)
        return;
    // The totals are told as they stand on disk now: saved, or not, with the reason that the
    // settings save gives at the end of the operation too.
    const std::string saveFailure = SaveTotalsNow();
    const std::string held = saveFailure.empty()
                                 ? std::string("the medium and the credit totals hold them as told.")
                                 : "the medium holds them as told, but the credit totals could not be saved "
                                   "either: " +
                                       saveFailure;
    ShowBox(platform::FormatC("The operation log %s could not be written: %s.\n"
                              "%u change(s) of this operation are not in it; %s",
                              m_settings.reportPath.c_str(), m_lostLogReason.c_str(),
                              static_cast<unsigned>(m_lostLogLines), held.c_str()),
            MB_OK | MB_ICONWARNING);
    m_lostLogLines = 0;
}

} // namespace kestrix::operations
