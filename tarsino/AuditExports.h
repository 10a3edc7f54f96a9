#pragma once
// The two text exports of one audit read: the EXPORT_ file (identification, cash, products,
// vends, events and balance) and the EXTENDEDAUDIT_ file. Texts are built with "\n" line ends;
// the caller writes them (with CR LF, as the files travel between installations).
#include <string>

#include "tarsino/ReadsTable.h"

class CAuditRead;

namespace tarsino {

class AuditExports {
public:
    AuditExports(const CAuditRead& read, const NumberFormat& format, const MessageText& messages,
                 char separator = '\t');

    std::string ExportIdentification() const;
    std::string ExportCash() const;
    std::string ExportProducts() const;
    std::string ExportVends() const;
    std::string ExportEvents() const;
    std::string ExportBalance() const;
    std::string ExportExtendedAudit() const;

    // The six sections of the EXPORT_ file with one "\n" between two sections.
    std::string ExportFileText() const;
    // The EXTENDEDAUDIT_ file.
    std::string ExtendedAuditFileText() const { return ExportExtendedAudit(); }

    // The file name proposed for a read: "EXPORT_%s_%03d.txt" or "EXTENDEDAUDIT_%s_%03d.txt"
    // of the base name of the read's file and the read's number.
    static std::string ProposedFileName(const CAuditRead& read, bool extendedAudit);
    // The file name without its folder (either separator) and without its last extension.
    static std::string BaseName(const std::string& path);

private:
    std::string M(int n) const { return m_messages(n); }

    const CAuditRead& m_read;
    NumberFormat m_format;
    MessageText m_messages;
    char m_sep;
};

} // namespace tarsino
