/*
 * One pass over the read's lines fills four maps with pointers to those lines. A lookup builds its
 * key the way the constructor did, finds the line and lets Field take the wanted field from it; a
 * key that was not indexed empties the output string and gives false.
 */
#include "auditshared/AuditProductIndex.h"

#include "auditshared/AuditConvert.h"
#include "auditshared/CAuditRead.h"

namespace auditshared {

AuditProductIndex::AuditProductIndex(const CAuditRead& read) {
    // Each map keeps the first line of its key, as the read's lookups take the first match.
    const int count = read.GetLineCount();
    for (int i = 0; i < count; ++i) {
        const CAuditLine* line = read.GetLine(i);
        if (line->HasId("PA1")) {
            const auto product = AuditScanInt(line->FieldView(1));
            if (!product)
                continue;
            m_products.try_emplace(*product, line);
            // The vends are entered apart from the product: when the first PA1 of a number has no
            // PA2 behind it, a later PA1 of that number can still supply them.
            const CAuditLine* next = read.GetLine(i + 1);
            if (next != nullptr && next->HasId("PA2"))
                m_vends.try_emplace(*product, next);
        } else if (line->HasId("LA1")) {
            const auto list = AuditScanInt(line->FieldView(1));
            if (!list)
                continue;
            const std::string_view key = line->FieldView(2);
            if (const auto product = AuditScanInt(key))
                m_prices.try_emplace(Pair(*list, *product), line);
            // Entered even when the key scans as a number, since GetProductPriceField looks up by
            // text the ids that AuditWholeNumber does not take.
            m_priceTexts.try_emplace(TextKey{*list, TrimAuditSpace(key)}, line);
        }
    }
}

bool AuditProductIndex::Field(std::string& out, const CAuditLine* line, int a) {
    if (line == nullptr) {
        out.clear();
        return false;
    }
    return line->GetField(out, a);
}

bool AuditProductIndex::GetProductField(std::string& out, int a, int product) const {
    return Field(out, Find(m_products, product), a);
}

bool AuditProductIndex::GetVendsField(std::string& out, int a, int product) const {
    return Field(out, Find(m_vends, product), a);
}

bool AuditProductIndex::GetPriceListField(std::string& out, int a, int list, int product) const {
    return Field(out, Find(m_prices, Pair(list, product)), a);
}

bool AuditProductIndex::GetProductPriceField(std::string& out, int a, int list,
                                             std::string_view product) const {
    const std::string_view id = TrimAuditSpace(product);
    if (id.empty()) {
        out.clear();
        return false;
    }
    // An id taken as a number is not tried again as text, so a miss among the numbers is final.
    if (const auto number = AuditWholeNumber(id))
        return GetPriceListField(out, a, list, *number);
    return Field(out, Find(m_priceTexts, TextKey{list, id}), a);
}

} // namespace auditshared
