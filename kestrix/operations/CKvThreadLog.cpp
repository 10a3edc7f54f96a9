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
    if (const int error = WriteLogLine(record); error != 0) {
        if (m_lostLogLines++ == 0)
            m_lostLogReason = std::strerror(error);
        return false;
    }
    return true;
}

int CKvThread::WriteLogLine(const LogRecord& record) {
    // Every line of the log file ends in CR LF.
    struct stat st = {};
    if (::stat(m_settings.reportPath.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return errno;
        st.st_size = 0;
    }
    // A last line left without its line end (a log edited by hand) is ended first, so that the
    // new record does not run on into it.
    bool unended = false;
    if (st.st_size > 0) {
        const int fd = ::open(m_settings.reportPath.c_str(), O_RDONLY | O_CLOEXEC);
        char last = '\n';
        unended = fd >= 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
        if (fd >= 0)
            ::close(fd);
    }
    std::string line = record.Line() + "\r\n";
    if (unended)
        line.insert(0, "\r\n");
    // The line is written whole or not at all.
    FileWrites& files = m_files ? *m_files : FileWrites::System();
    if (const int error = files.Append(m_settings.reportPath, line, st.st_size, false); error != 0)
        return error;
    LogEvent(record.date, record.type, record.userCode.value_or(0), record.kind, record.amount);
    return 0;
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
