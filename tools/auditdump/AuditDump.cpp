#include "tools/auditdump/AuditDump.h"

#include "auditshared/AuditConvert.h"
#include "auditshared/AuditFileCheck.h"
#include "auditshared/AuditFormat.h"
#include "auditshared/AuditProductIndex.h"
#include "auditshared/CAuditFile.h"

#include <string_view>

namespace auditdump {

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
}

void Fact(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out += ':';
    if (!value.empty())
        out += ' ';
    AppendEscaped(out, value);
    out += '\n';
}

void Fact(std::string& out, std::string_view name, long long value) {
    Fact(out, name, std::to_string(value));
}

// The fields of an extended-audit line joined by '*'.
std::string Record(const CAuditLine& line) {
    const int count = line.GetFieldCount();
    if (count > 6) {
        // Only a '*'-separated line has more than six fields, and they follow its first '*' as
        // they stand. Joining them one FieldView at a time would take time quadratic in the
        // number of fields, since each lookup starts at the beginning of the line.
        const std::string_view raw = line.GetRaw();
        return std::string(raw.substr(raw.find('*') + 1));
    }
    std::string record;
    for (int f = 1; f <= count; ++f) {
        if (f > 1)
            record += '*';
        record.append(line.FieldView(f));
    }
    return record;
}

// The rows of a read that lists its products, as the products table shows them: id, price and
// vends, then price and count of price lists 0 to 4 and of list 8 or 9 when the read has one;
// "---" for a missing field.
void ListedProducts(std::string& out, const CAuditRead& read, int decimals) {
    const auto lines = read.GetProductLines();
    Fact(out, "listed_products", static_cast<long long>(lines.size()));
    const int extra = read.HasPriceList8() ? 8 : (read.HasPriceList9() ? 9 : 0);
    // Every product's prices, found once rather than by a search of the read per product.
    const auditshared::AuditProductIndex prices(read);
    auto number = [&](bool found, const std::string& text, int d) {
        if (!found)
            return std::string("---");
        return FormatAuditNumber(auditshared::AuditAtoi(text), d, '.', '\0', false);
    };
    for (const int index : lines) {
        const CAuditLine& pa1 = *read.GetLine(index);
        const std::string id(pa1.FieldView(1));
        std::string text;
        std::string row = id;
        row += " | " + number(pa1.GetField(text, 2), text, decimals);
        const CAuditLine* pa2 = read.GetLine(index + 1);
        const bool vends = pa2 != nullptr && pa2->HasId("PA2") && pa2->GetField(text, 3);
        row += " | " + number(vends, text, 0);
        auto list = [&](int j, int d) {
            row += " | " + number(prices.GetProductPriceField(text, 3, j, id), text, d);
            row += " | " + number(prices.GetProductPriceField(text, 4, j, id), text, 0);
        };
        for (int j = 0; j < 5; ++j)
            list(j, decimals);
        if (extra != 0)
            list(extra, extra == 8 ? decimals : 0);
        Fact(out, "product", row);
    }
}

void DumpRead(std::string& out, const CAuditRead& read) {
    int decimals = 0;
    read.GetFieldInt(decimals, "ID4", 1);
    out += '\n';
    Fact(out, "read", read.GetIndex());
    Fact(out, "lines", read.GetLineCount());
    Fact(out, "dts_level", read.GetDtsLevel());
    Fact(out, "revision", read.GetRevision());
    // Which audit layout the read has, by the rule that decides it (the old-format flag
    // below is another matter: the firmware rule that picks the balance formula).
    Fact(out, "format",
         read.IsNewAudit() ? "current audit (DTS level 6.0 with revision 1 or later, or above 6.0)"
                           : "old audit (DTS level below 6.0 or unknown, or 6.0 without revision)");
    Fact(out, "old_format_flag", read.IsOldFormat() ? 1 : 0);
    Fact(out, "decimals", decimals);
    // A sum that does not fit 64 bits is told so.
    auto sum = [&](auditshared::AuditSum value, bool withSign) {
        return value.fits
                   ? FormatAuditNumber64(value.value, decimals, '.', '\0', withSign && value.value != 0)
                   : std::string("too large");
    };
    Fact(out, "vends_total", sum(read.GetVendsTotal(), false));
    Fact(out, "balance", sum(read.GetBalance(), true));
    Fact(out, "product_count", read.GetProductCount());
    if (read.ListsProducts())
        ListedProducts(out, read, decimals);
    Fact(out, "mr5_count", read.GetMr5Count());
    int position = 0;
    while (const CAuditLine* line = read.FindLine("MR5", 1, &position)) {
        Fact(out, "mr5", Record(*line));
        ++position;
    }
}

} // namespace

const char* RefusalText(const std::string& path) {
    const auditshared::AuditFileState state = auditshared::CheckAuditFile(path);
    // A file readable now (back since) could not be opened when it was read.
    if (state == auditshared::AuditFileState::Readable)
        return auditshared::AuditFileStateText(auditshared::AuditFileState::CannotOpen);
    return auditshared::AuditFileStateText(state);
}

namespace {

std::string Head(int openResult, const std::string& path, const std::string& fileLabel) {
    std::string out;
    Fact(out, "file", fileLabel);
    if (openResult < 0)
        Fact(out, "error", RefusalText(path));
    else
        Fact(out, "reads", openResult);
    return out;
}

} // namespace

std::string DumpAuditFile(const CAuditFile& file, int openResult, const std::string& fileLabel) {
    std::string out = Head(openResult < 0 ? openResult : file.GetCount(), file.GetPath(), fileLabel);
    if (openResult < 0)
        return out;
    for (int i = 0; i < file.GetCount(); ++i)
        DumpRead(out, *file.GetRead(i));
    return out;
}

int DumpAuditPath(const std::string& path, const std::string& fileLabel, std::FILE* out) {
    // The count comes first in the text: a quick pass counts the reads, as Open would find them.
    const int count = CAuditFile::CountReads(path);
    std::string text = Head(count, path, fileLabel);
    if (count < 0) {
        std::fwrite(text.data(), 1, text.size(), out);
        return count;
    }
    int written = 0;
    const int result = CAuditFile::ReadEach(path, [&](CAuditRead& read, bool) {
        DumpRead(text, read);
        ++written;
        std::fwrite(text.data(), 1, text.size(), out);
        text.clear();
        return true;
    });
    std::fwrite(text.data(), 1, text.size(), out);
    return result < 0 ? result : written;
}

} // namespace auditdump
