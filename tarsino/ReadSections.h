#pragma once
// The sections of one audit read as the details pane shows them, the printed report draws them
// and the text exports write them: for every cell its text, the audit field identifier that
// the Id table prints in its place, and the value it sorts by. The three forms differ only
// where noted (SectionForm).
#include <string>
#include <vector>

#include "auditshared/AuditConvert.h"
#include "tarsino/ReadsTable.h"

class CAuditRead;

namespace tarsino {

// Who shows the sections. The pane shows computed cash and balance terms as numbers (a missing
// field counts as 0) and its own balance sum; paper shows "---" for those missing fields and the
// read's balance; the export writes field texts where the pane shows counts.
enum class SectionForm { Pane, Paper, Export };

struct SectionCell {
    std::string text;   // the value shown ("---" when the field is missing)
    std::string id;     // what the Id table prints instead
    long long data = 0; // the value the cell sorts by (extended audit)
    bool missing = false;
    bool fits = true; // the value fits 64 bits; when not, the text tells it too large
};

// Label of a row: a message number, or one of these.
constexpr int kNoLabel = -1;
constexpr int kSeparatorRow = -2;

struct SectionRow {
    int label = kNoLabel;
    std::vector<SectionCell> cells;
};

struct ProductsSection {
    // How the products are laid out: 10 (one table) or 100 (the pane's tall grid, two half
    // tables on a page of their own). Listed products take 10 up to ten rows, else 100.
    int productCount = 10;
    int extraList = 0; // 8 or 9 when the read has that price list, else 0
    // Per product: number (or id), price, vends, then price and count of lists 0 to 4 and the
    // extra list. One row per product number of the table, or per PA1 line when the read lists
    // its products (CAuditRead::ListsProducts).
    std::vector<std::vector<SectionCell>> rows;
};

struct CashSection {
    std::vector<std::vector<SectionCell>> coins; // 30 rows: line number, value, three counts
    std::vector<std::vector<SectionCell>> bills; // 16 rows: line number, value, count
    std::vector<SectionRow> summary;             // 9 rows, one value each
    std::vector<SectionRow> coinsAndBills;       // 4 rows (the third a separator), two values
};

struct BalanceSection {
    std::vector<SectionRow> rows; // 13 terms: cells value and sign ("+" or "-")
    SectionCell result;           // absolute value
    std::string resultSign;       // "+", "-" or empty
};

struct ExtendedAuditSection {
    std::vector<std::vector<SectionCell>> rows; // six cells per record; type 0: two
    std::string status;                         // message 18 or 19 with the record count
};

class ReadSections {
public:
    ReadSections(const CAuditRead& read, const NumberFormat& format, const MessageText& messages,
                 SectionForm form);

    // The read's decimals: ID4 field 1, 0 when missing.
    static int Decimals(const CAuditRead& read);
    // The products' layout, 10 or 100 (ProductsSection::productCount) without building them.
    static int ProductLayoutCount(const CAuditRead& read);

    int Decimals() const { return m_decimals; }
    SectionForm Form() const { return m_form; }

    // Five rows of three values; the labels are IdentificationLabel(row, pair).
    std::vector<std::vector<SectionCell>> Identification() const;
    int IdentificationLabel(int row, int pair) const;
    ProductsSection Products() const;
    std::vector<SectionRow> Vends() const; // 10 rows, four values (row 6 a separator, row 8 empty)
    CashSection Cash() const;
    std::vector<SectionRow> Cashless() const; // 6 rows, two values
    BalanceSection Balance() const;
    // One row per EA2 line while its code is found: event text, two counts, value.
    std::vector<std::vector<SectionCell>> Events() const;
    ExtendedAuditSection ExtendedAudit() const;
    std::vector<std::string> RawLines() const;

    // Id text of the n-th line's field, as the Id table prints it for lines past the last.
    static std::string OccurrenceId(const char* id, int field, int occurrence);

    // Helpers shared with the exports.
    SectionCell Text(const char* id, int field, int occurrence = 0) const;
    SectionCell Amount(const char* id, int field, int occurrence = 0) const;
    SectionCell Count(const char* id, int field, int occurrence = 0) const;
    // A number of the read or a sum of them, told too large when it does not fit 64 bits.
    SectionCell Number(auditshared::AuditSum value, int decimals, std::string id) const;
    // A field's number (0 when missing) in 64 bits.
    auditshared::AuditSum FieldSum(const char* id, int field) const;
    bool Has(const char* id, int field) const;
    std::string Format(auditshared::AuditSum value, int decimals, bool withSign = false) const;
    // A field's number as it stands in the file, in 64 bits; told when it does not fit them.
    std::string FieldFormat(std::string_view text, int decimals) const;

private:
    SectionCell FieldNumber(const char* id, int field, int occurrence, int decimals) const;
    SectionCell DateTime(const char* id, int dateField, int timeField, const char* idText) const;
    SectionCell Tubes() const;
    ProductsSection ListedProducts() const;

    const CAuditRead& m_read;
    NumberFormat m_format;
    MessageText m_messages;
    SectionForm m_form;
    int m_decimals = 0;
};

} // namespace tarsino
