#pragma once
// One read of an audit file: the lines of one audit reading of one machine, in file order, with
// lookups by block id and field and the values derived from them when the read is parsed
// (audit revision, DTS level, old-format flag, balance).
//
// Field numbers count from 1 after the block id; occurrences count the lines carrying the block
// id from 1. Block ids compare exactly; numeric keys match like a "%d" scan ("004" is 4), text
// keys ignore case. A lookup succeeds when the line is found and the field exists and is not
// empty; on failure the output text is empty.
#include "auditshared/AuditConvert.h"
#include "auditshared/CAuditLine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTextFileReader;
namespace auditshared {
class AuditTextArena;
class AuditTextFile;
} // namespace auditshared

class CAuditRead {
public:
    CAuditRead() = default;
    CAuditRead(const CAuditRead& other);
    CAuditRead& operator=(const CAuditRead& other);
    CAuditRead(CAuditRead&& other) noexcept;
    CAuditRead& operator=(CAuditRead&& other) noexcept;
    ~CAuditRead();

    // Reads the lines of one read from the reader's current position: a read ends at a line
    // beginning with "DXE" (kept), at a blank line after content (consumed) or at end of file;
    // blank lines before the first line are skipped. Then computes the derived values. True
    // when at least one line was stored.
    bool Parse(CTextFileReader& reader, const std::string& name, int index);
    // The same, counting the reader's lines: linesRead holds the number of lines read from the
    // reader before, and is advanced past the lines this read took (the blank lines around it
    // included), so that the read knows the file's line number of its first line.
    bool Parse(CTextFileReader& reader, const std::string& name, int index, int& linesRead);
    // Deletes all lines; name and texts empty, index -1, MR5 count, balance and flag 0.
    void Clear();
    // Clears, then copies everything of the other read (lines deeply).
    void Copy(const CAuditRead& other);

    // The n-th line (from 1) with the block id, searched from *position (0 without one); the
    // index of the line found is stored back into *position. Null when there is none.
    CAuditLine* FindLine(std::string_view id, int n, int* position = nullptr);
    const CAuditLine* FindLine(std::string_view id, int n, int* position = nullptr) const;
    // Field f of the n-th line with the block id.
    bool GetField(std::string& out, std::string_view id, int f, int n = 1) const;
    // The same converted like atoi, from *position when one is given (which receives the index
    // found); out is 0 when the lookup fails.
    bool GetFieldInt(int& out, std::string_view id, int f, int n = 1, int* position = nullptr) const;
    // Field a of the first line with the block id whose field b matches the numeric key.
    bool GetKeyedField(std::string& out, std::string_view id, int a, int b, int key) const;
    // Field a of the first line with the block id whose field b equals the key, ignoring case.
    bool GetTextKeyedField(std::string& out, std::string_view id, int a, int b, std::string_view key) const;
    // Field a of the first line with the block id whose fields b1 and b2 match k1 and k2.
    bool GetKeyed2Field(std::string& out, std::string_view id, int a, int b1, int k1, int b2, int k2) const;
    // Field a of the line directly after the first line with the block id whose field b matches
    // the key and whose next line carries nextId.
    bool GetFollowingField(std::string& out, std::string_view nextId, int a, std::string_view id, int b,
                           int key) const;

    // The line at index i, null when i is negative or not below the line count.
    CAuditLine* GetLine(int i);
    const CAuditLine* GetLine(int i) const;
    int GetLineCount() const { return static_cast<int>(m_lineCount); }

    std::string GetDtsLevel() const { return std::string(DtsLevel()); }
    std::string GetRevision() const { return std::string(Revision()); }
    // Level 6.0 with revision 1 or more, or a level above 6.0.
    bool IsNewAudit() const;
    bool IsOldAudit() const { return !IsNewAudit(); }
    // The vends total V: VA1 field 3 for a new read, and for an old read without CA2 line (a
    // machine that counts its sales only there); otherwise CA2.3 + DA2.3 - CA7.1 - DA5.1, plus
    // CA9.1 for an old read. Summed in 64 bits, with whether the numbers and the sum fit them.
    auditshared::AuditSum GetVendsTotal() const;
    // The vends total that the balance subtracts: as above, but an old read always takes the
    // CA2/DA2 formula, so the balance does not depend on VA1.
    auditshared::AuditSum GetBalanceVendsTotal() const;
    // True when the vends total comes from VA1 field 3 because an old read has no CA2 line.
    bool HasVendsTotalFromVa1() const;
    // 100 when an LA1 line keyed by a product from 11 to 100 has a price list; otherwise 10.
    int GetProductCount() const;
    // True when a PA1 line's product id (field 1) does not fit the product table's numbering:
    // empty, not a whole number, or outside 1 to the product count. Such a read lists its
    // products instead, every PA1 line in file order under its own id.
    bool ListsProducts() const;
    // Indexes of the read's PA1 lines, in file order.
    std::vector<int> GetProductLines() const;
    // Field a of the first LA1 line of price list `list` (field 1) for the product id (field 2):
    // a whole-number id matches like a numeric key, any other id only the same text. An empty
    // id matches nothing.
    bool GetProductPriceField(std::string& out, int a, int list, std::string_view product) const;
    bool HasPriceList8() const;
    bool HasPriceList9() const;
    bool HasExtraPriceLists() const { return HasPriceList8() || HasPriceList9(); }

    // The derived values, as Parse computes them in this order.
    void ReadRevision();
    void ReadDtsLevel();
    void ComputeBalance();
    void ComputeBalanceOld();

    const std::string& GetName() const;
    int GetIndex() const { return m_index; }
    // The file's line number (from 1) of the read's first line, when it was parsed counting the
    // reader's lines (CAuditFile::ReadEach); 0 otherwise. The read's lines follow each other in
    // the file: line i of the read is the file's line GetFirstLine() + i.
    int GetFirstLine() const { return m_firstLine; }
    int GetMr5Count() const { return m_mr5Count; }
    bool IsOldFormat() const { return m_oldFormat; }
    // Summed in 64 bits, with whether the numbers and the sum fit them.
    auditshared::AuditSum GetBalance() const { return m_balance; }

private:
    friend class CAuditFile;
    struct FirstLines;
    // Parse with the lines kept where the file's text lies, the line table placed in memory, and
    // neither name nor arena held: the file gives them once its reads are all parsed.
    bool Parse(auditshared::AuditTextFile& text, auditshared::AuditTextArena& memory, int index);
    // The lines up to the read's end, from a source of lines that keeps each line's text where
    // it stays (ReadLine and Keep), then the line table, placed in memory, and the derived
    // values. The read holds keep, which keeps the texts and the table.
    // linesRead: as in the public Parse, or null when the lines are not counted.
    template <class Lines>
    bool ParseLines(Lines& lines, auditshared::AuditTextArena& memory,
                    std::shared_ptr<const std::string> name, int index,
                    std::shared_ptr<auditshared::AuditTextArena> keep, int* linesRead);
    void Swap(CAuditRead& other) noexcept;
    const CAuditLine* begin() const { return m_lines; }
    const CAuditLine* end() const { return m_lines + m_lineCount; }

    // The first lines of the blocks that the derived values use, found in one pass.
    FirstLines FindFirstLines() const;
    void ComputeBalance(const FirstLines& first);
    void ComputeBalanceOld(const FirstLines& first);
    auditshared::AuditSum VendsTotal(const FirstLines& first) const;
    // The audit revision as ReadRevision takes it from the MA5 line.
    std::string RevisionWord() const;
    std::string_view KeyedView(std::string_view id, int a, int b, int key, bool& found) const;

    std::string_view DtsLevel() const { return std::string_view(m_texts).substr(0, m_levelLength); }
    std::string_view Revision() const { return std::string_view(m_texts).substr(m_levelLength); }
    // Stores the DTS level and the revision, and whether they make the read a current one.
    void SetTexts(std::string_view level, std::string_view revision);

    // What the read holds of its file: the arena of its lines' texts and line table (the lines
    // are destroyed before the arena goes), and the file's name; shared by the reads of a file.
    struct Held {
        std::shared_ptr<auditshared::AuditTextArena> arena;
        std::shared_ptr<const std::string> name;
    };
    std::shared_ptr<const Held> m_held;
    CAuditLine* m_lines = nullptr;
    size_t m_lineCount = 0;
    int m_index = -1;
    int m_firstLine = 0;
    int m_mr5Count = 0;
    uint32_t m_levelLength = 0; // the DTS level's part of m_texts
    auditshared::AuditSum m_balance;
    bool m_oldFormat = false;
    bool m_newAudit = false; // IsNewAudit, worked out when the level or the revision is read
    // The DTS level, then the audit revision (a read holds them in one text, as it is held by
    // every read of a file).
    std::string m_texts;
};
