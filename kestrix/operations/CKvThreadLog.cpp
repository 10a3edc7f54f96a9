// The operation log: one line per programmed medium or credit change, appended to the file the
// totals window reads back.
#include "kestrix/operations/CKvThread.h"

#include "platform/core/CheckedFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kestrix::operations {

namespace {

// Types 5 to 9 carry no user code.
bool IsTypeWithoutUserCode(int type) {
    return type >= 5 && type <= 9;
}

} // namespace

void CKvThread::AppendLogRecord(const CMemVarList& list) {
    const auto lost = [this](int error) {
        if (m_lostLogLines++ == 0)
            m_lostLogReason = std::strerror(error);
    };
    // Every line of the log file ends in CR LF.
    std::FILE* file = std::fopen(m_settings.reportPath.c_str(), "a+b");
    if (!file) {
        lost(errno);
        return;
    }
    // A last line left without its line end (a log edited by hand) is ended first, so that the
    // new record does not run on into it.
    const bool unended = std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) != '\n';
    std::fseek(file, 0, SEEK_END);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%d/%m/%y %H:%M:%S", &local);

    int type = 0;
    CKvConfFile conf = MakeConfFile(std::string(), m_settings.permissions);
    conf.GetKeyType(list, type, nullptr);

    std::string line = std::string(date) + "\t" + platform::FormatC("%d", type) + "\t";
    uint16_t userCode = 0;
    if (!IsTypeWithoutUserCode(type)) {
        if (const CMemVar* v18 = FindMemVarById(list, 18)) {
            userCode = static_cast<uint16_t>(v18->GetValue(0));
            line += platform::FormatC("%u", static_cast<unsigned>(userCode));
        }
    }
    const uint16_t amount = m_operationKind == 0 ? m_programmedAmount : m_changedAmount;
    line += "\t" + platform::FormatC("%d", m_operationKind) + "\t" + platform::FormatC("%d", amount) + "\r\n";
    if (unended)
        line.insert(0, "\r\n");
    // The line is on disk only when the buffer it sits in is written out: a full disk shows at
    // the close.
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && !closed)
        error = errno;
    if (!written || !closed) {
        lost(error);
        return;
    }

    LogEvent(date, type, userCode, m_operationKind, amount);
}

void CKvThread::ReportLostLogLines() {
    if (m_lostLogLines == 0)
        return;
    ShowBox(platform::FormatC("The operation log %s could not be written: %s.\n"
                              "%u change(s) of this operation are not in it; the medium and the credit "
                              "totals hold them as told.",
                              m_settings.reportPath.c_str(), m_lostLogReason.c_str(),
                              static_cast<unsigned>(m_lostLogLines)),
            MB_OK | MB_ICONWARNING);
    m_lostLogLines = 0;
}

} // namespace kestrix::operations
