/*
 * Writes the tables of one audit read as separator-delimited text. Each section's method builds
 * its own ReadSections in export form, takes the cells from it and joins them under message texts
 * as headings, while ExportFileText strings six sections together. Nothing is written to disk
 * here. The order of cells on a line is what places them in columns, so a separator added or
 * dropped moves whatever follows it on that line.
 */
#include "tarsino/AuditExports.h"

#include "auditshared/CAuditRead.h"
#include "platform/core/CheckedFormat.h"
#include "tarsino/ReadSections.h"

namespace tarsino {

using platform::FormatC;

// Only the read is kept by reference, so it must outlive this object; the format and the message
// lookup are members of their own.
AuditExports::AuditExports(const CAuditRead& read, const NumberFormat& format, const MessageText& messages,
                           char separator)
    : m_read(read), m_format(format), m_messages(messages), m_sep(separator) {}

std::string AuditExports::ExportIdentification() const {
    const ReadSections s(m_read, m_format, m_messages, SectionForm::Export);
    const auto rows = s.Identification();
    std::string out = M(169) + "\n\n";
    for (int r = 0; r < 5; ++r) {
        for (int p = 0; p < 3; ++p) {
            out += M(s.IdentificationLabel(r, p));
            out += m_sep;
            out += rows[r][p].text;
            out += p < 2 ? m_sep : '\n';
        }
    }
    return out;
}

std::string AuditExports::ExportCash() const {
    const ReadSections s(m_read, m_format, m_messages, SectionForm::Export);
    const CashSection cash = s.Cash();
    const std::string S(1, m_sep);
    std::string out = M(168) + "\n\n";
    // The table has 13 columns: coins in 0 to 4, bills in 6 to 8, the summary in 10 to 12, with 5
    // and 9 empty. Six separators after the first title reach column 6 and four more reach column
    // 10.
    out += M(86) + std::string(6, m_sep);
    out += M(89) + std::string(4, m_sep);
    out += M(90) + "\n";
    out += S + M(77) + S + M(76) + S + M(87) + S + M(88) + S;
    out += S + S + M(77) + S + M(76) + S + S;
    // Summary row 0 shares the line of the column headings, which is why the loop below starts
    // with row 1.
    out += M(cash.summary[0].label) + S;
    out += cash.summary[0].cells[0].text + "\n";
    auto right = [&](int label, const std::string& v1, const std::string* v2) {
        out += S + M(label) + S + v1;
        if (v2)
            out += S + *v2;
    };
    const auto& cb = cash.coinsAndBills;
    const auto cashless = s.Cashless();
    for (int k = 1; k <= 30; ++k) {
        const auto& coin = cash.coins[k - 1];
        out += std::to_string(k) + S + coin[1].text + S;
        for (int f = 2; f <= 4; ++f)
            out += coin[f].text + S;
        if (k <= 16) {
            const auto& bill = cash.bills[k - 1];
            out += S + std::to_string(k) + S + bill[1].text + S;
            out += bill[2].text + S;
        }
        switch (k) {
        case 1:
        case 2:
        case 3:
        case 5:
        case 7:
        case 8: {
            const int row = k == 1 ? 1 : k == 2 ? 2 : k == 3 ? 3 : k == 5 ? 5 : k == 7 ? 7 : 8;
            right(cash.summary[row].label, cash.summary[row].cells[0].text, nullptr);
            break;
        }
        case 12:
            out += S + M(98);
            break;
        case 13:
        case 24:
            out += S + S + M(99) + S + M(100);
            break;
        case 14:
        case 15:
        case 16: {
            const auto& row = cb[k == 14 ? 0 : k == 15 ? 1 : 3];
            right(row.label, row.cells[0].text, &row.cells[1].text);
            break;
        }
        case 21:
            out += S + M(166);
            break;
        case 23:
            out += S + M(103);
            break;
        case 25:
        case 26:
        case 28:
        case 29:
        case 30: {
            const auto& row = cashless[k - 25];
            right(row.label, row.cells[0].text, &row.cells[1].text);
            break;
        }
        case 27:
            right(cashless[2].label, cashless[2].cells[0].text, nullptr);
            break;
        default:
            break;
        }
        out += "\n";
    }
    return out;
}

std::string AuditExports::ExportProducts() const {
    const ReadSections s(m_read, m_format, m_messages, SectionForm::Export);
    const ProductsSection products = s.Products();
    const std::string S(1, m_sep);
    std::string out = M(170) + "\n\n";
    out += S + M(72);
    // Two separators per heading, as each list takes two columns.
    for (int j = 1; j <= 5; ++j)
        out += S + S + platform::FormatText(M(183), j);
    if (products.extraList != 0)
        out += S + S + M(products.extraList == 8 ? 277 : 278);
    out += "\n" + S + M(190) + S + M(191);
    // Three leading cells and two per list make 13 columns, or 15 with the extra list.
    const int lists = products.extraList != 0 ? 6 : 5;
    for (int j = 0; j < lists; ++j)
        out += S + M(73) + S + M(76);
    for (const auto& row : products.rows) {
        out += "\n" + row[0].text + S + row[1].text + S + row[2].text;
        for (size_t c = 3; c < row.size(); ++c)
            out += S + row[c].text;
    }
    out += "\n";
    return out;
}

std::string AuditExports::ExportVends() const {
    const ReadSections s(m_read, m_format, m_messages, SectionForm::Export);
    const auto rows = s.Vends();
    const std::string S(1, m_sep);
    std::string out = M(171) + "\n\n";
    out += S + M(74) + S + S + M(75);
    out += "\n" + S + M(76) + S + M(77) + S + M(76) + S + M(77);
    auto line = [&](const SectionRow& row) {
        out += M(row.label);
        for (const auto& cell : row.cells)
            out += S + cell.text;
    };
    // Rows 5 and 7 are not written as lines; the second line break after row 6 leaves an empty
    // line in the place of row 7.
    for (int r = 0; r < 5; ++r) {
        out += "\n";
        line(rows[r]);
    }
    out += "\n";
    line(rows[6]);
    out += "\n\n";
    line(rows[8]);
    out += "\n";
    line(rows[9]);
    out += "\n";
    return out;
}

std::string AuditExports::ExportEvents() const {
    const ReadSections s(m_read, m_format, m_messages, SectionForm::Export);
    const std::string S(1, m_sep);
    std::string out = M(173) + "\n\n";
    out += M(123) + S + M(124) + S + M(125) + S + M(77);
    for (const auto& row : s.Events())
        out += "\n" + row[0].text + S + row[1].text + S + row[2].text + S + row[3].text;
    out += "\n";
    return out;
}

std::string AuditExports::ExportBalance() const {
    const ReadSections s(m_read, m_format, m_messages, SectionForm::Export);
    const BalanceSection balance = s.Balance();
    const std::string S(1, m_sep);
    std::string out = M(172) + "\n\n";
    for (size_t r = 0; r < balance.rows.size(); ++r) {
        const SectionRow& row = balance.rows[r];
        if (r > 0)
            out += "\n";
        out += M(row.label) + S + row.cells[0].text + S + row.cells[1].text;
    }
    // The file others read gives the read's balance with its own sign, then the sign again in the
    // cell after it (none for 0), where the window shows the absolute value before the sign.
    const auditshared::AuditSum b = m_read.GetBalance();
    out += "\n" + M(40) + S + s.Format(b, s.Decimals()) + S;
    // A sum that does not fit gets no sign.
    if (b.fits)
        out += b.value > 0 ? "+" : (b.value < 0 ? "-" : "");
    out += "\n";
    return out;
}

std::string AuditExports::ExportExtendedAudit() const {
    const ReadSections s(m_read, m_format, m_messages, SectionForm::Export);
    const ExtendedAuditSection ext = s.ExtendedAudit();
    const std::string S(1, m_sep);
    std::string out = M(185) + "\n\n";
    if (ext.rows.empty())
        return out;
    out += ext.status + "\n";
    out += M(126) + S + M(128) + S + M(77) + S + M(129) + S + M(130) + S + M(131) + "\n";
    for (const auto& row : ext.rows) {
        out += row[0].text + S + row[1].text + S;
        // A record whose second cell holds data 0 ends after two cells.
        if (row[1].data == 0) {
            out += "\n";
            continue;
        }
        out += row[2].text + S + row[3].text + S + row[4].text + S + row[5].text + "\n";
    }
    return out;
}

std::string AuditExports::ExportFileText() const {
    // Each section already ends in a line break, so the added one shows as an empty line between
    // sections.
    return ExportIdentification() + "\n" + ExportCash() + "\n" + ExportProducts() + "\n" + ExportVends() +
           "\n" + ExportEvents() + "\n" + ExportBalance();
}

std::string AuditExports::BaseName(const std::string& path) {
    std::string name = path;
    const size_t slash = name.find_last_of("\\/");
    // A path that ends in a separator has no name after it and is kept whole.
    if (slash != std::string::npos && slash + 1 < name.size())
        name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last dot counts: "may.1.txt" gives "may.1".
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string AuditExports::ProposedFileName(const CAuditRead& read, bool extendedAudit) {
    // The index counts from 0: a file "may.txt" with index 0 gives "EXPORT_may_001.txt".
    return FormatC(extendedAudit ? "EXTENDEDAUDIT_%s_%03d.txt" : "EXPORT_%s_%03d.txt",
                   BaseName(read.GetName()).c_str(), read.GetIndex() + 1);
}

} // namespace tarsino
