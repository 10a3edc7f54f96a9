/*
 * Turns one audit read into rows of display cells, section by section. A field is fetched as text,
 * converted to a 64-bit sum where it is a number, formatted with the caller's decimal and
 * separator characters, and put in a cell together with the id of the field it came from. An
 * absent field becomes a dash cell marked missing, though some forms show a number there instead.
 * The decimals for money are taken from the read once, at construction, and the form (pane, paper
 * or export) picks between the variants. No section method needs another to have run first.
 */
#include "tarsino/ReadSections.h"

#include <cstdint>
#include <cstdlib>

#include "auditshared/AuditConvert.h"
#include "auditshared/AuditFormat.h"
#include "auditshared/AuditProductIndex.h"
#include "auditshared/CAuditRead.h"
#include "platform/core/CheckedFormat.h"
#include "tarsino/AuditCodeTables.h"

namespace tarsino {

using auditshared::AuditAtoi;
using auditshared::AuditSum;
using auditshared::AuditSumOf;
using platform::FormatC;

namespace {

const std::string kDash = "---";

SectionCell Plain(std::string text, std::string id = {}) {
    SectionCell cell;
    cell.text = std::move(text);
    cell.id = std::move(id);
    return cell;
}

// The flag, not the dash text, is what Balance tests when it leaves a cell out of its sum, so both
// are set together here.
SectionCell Missing(std::string id) {
    SectionCell cell;
    cell.text = kDash;
    cell.id = std::move(id);
    cell.missing = true;
    return cell;
}

// Occurrence 0 means the id carries no occurrence: CA3 field 3 gives "CA303", while CA11 field 1,
// occurrence 7 gives "CA1101-07".
std::string FieldId(const char* id, int field, int occurrence) {
    return occurrence > 0 ? FormatC("%s%02d-%02d", id, field, occurrence) : FormatC("%s%02d", id, field);
}

bool LineField(const CAuditLine& line, int n, std::string& out) {
    return line.GetField(out, n);
}

} // namespace

ReadSections::ReadSections(const CAuditRead& read, const NumberFormat& format, const MessageText& messages,
                           SectionForm form)
    : m_read(read), m_format(format), m_messages(messages), m_form(form), m_decimals(Decimals(read)) {}

// Without a usable ID4 field 1, money is shown in whole units. The constructor calls this on its
// parameter, so the result does not depend on the order in which the members are initialised.
int ReadSections::Decimals(const CAuditRead& read) {
    int d = 0;
    if (!read.GetFieldInt(d, "ID4", 1))
        return 0;
    return d;
}

std::string ReadSections::OccurrenceId(const char* id, int field, int occurrence) {
    return FieldId(id, field, occurrence);
}

// A value that does not fit 64 bits is replaced by a message text, so no wrapped figure reaches
// the screen or the paper.
std::string ReadSections::Format(AuditSum value, int decimals, bool withSign) const {
    if (!value.fits)
        return m_messages(ReadsTable::kTooLargeMessage);
    return FormatAuditNumber64(value.value, decimals, m_format.decChar, m_format.sepChar, withSign);
}

std::string ReadSections::FieldFormat(std::string_view text, int decimals) const {
    return Format(AuditSumOf(text), decimals);
}

// Tells an absent field from one that holds zero, which FieldSum cannot report.
bool ReadSections::Has(const char* id, int field) const {
    std::string text;
    return m_read.GetField(text, id, field);
}

AuditSum ReadSections::FieldSum(const char* id, int field) const {
    std::string text;
    m_read.GetField(text, id, field);
    return AuditSumOf(text);
}

// Occurrence 0 reads the first occurrence but leaves the number out of the id; occurrence 1 reads
// the same field and adds "-01" to the id.
SectionCell ReadSections::Text(const char* id, int field, int occurrence) const {
    std::string text;
    if (!m_read.GetField(text, id, field, occurrence > 0 ? occurrence : 1))
        return Missing(FieldId(id, field, occurrence));
    return Plain(text, FieldId(id, field, occurrence));
}

// Amount and Count both end here and differ in the decimals they pass: those of the read for
// money, none for counts. Absence is settled before the conversion, so a field holding zero shows
// as a number and not as a dash.
SectionCell ReadSections::FieldNumber(const char* id, int field, int occurrence, int decimals) const {
    std::string text;
    if (!m_read.GetField(text, id, field, occurrence > 0 ? occurrence : 1))
        return Missing(FieldId(id, field, occurrence));
    return Number(AuditSumOf(text), decimals, FieldId(id, field, occurrence));
}

SectionCell ReadSections::Amount(const char* id, int field, int occurrence) const {
    return FieldNumber(id, field, occurrence, m_decimals);
}

SectionCell ReadSections::Count(const char* id, int field, int occurrence) const {
    return FieldNumber(id, field, occurrence, 0);
}

// The data member keeps the unscaled value beside the formatted text, and fits goes with it, so
// Balance can add up cells and still notice one that was too large.
SectionCell ReadSections::Number(AuditSum value, int decimals, std::string id) const {
    SectionCell cell = Plain(Format(value, decimals), std::move(id));
    cell.data = value.value;
    cell.fits = value.fits;
    return cell;
}

SectionCell ReadSections::DateTime(const char* id, int dateField, int timeField, const char* idText) const {
    // Newer machines write some dates without a time field: the date shows alone.
    std::string date, time;
    if (!m_read.GetField(date, id, dateField))
        return Missing(idText);
    m_read.GetField(time, id, timeField);
    return Plain(ReadsTable::DateTimeText(date, time, m_messages), idText);
}

// The numbers are message numbers, placed as Identification places its cells. The table is indexed
// directly, so row must be 0 to 4 and pair 0 to 2. The last cell, row 4 and pair 2, has label 165,
// but 40 in the export form.
int ReadSections::IdentificationLabel(int row, int pair) const {
    static constexpr int kLabels[5][3] = {
        {22, 27, 32}, {23, 28, 33}, {24, 29, 273}, {25, 30, 266}, {26, 31, 165}};
    if (row == 4 && pair == 2 && m_form == SectionForm::Export)
        return 40;
    return kLabels[row][pair];
}

// Builds five rows of three cells. IdentificationLabel finds the label by position alone, so a
// cell moved here needs its number moved there too.
std::vector<std::vector<SectionCell>> ReadSections::Identification() const {
    std::vector<std::vector<SectionCell>> rows(5);
    std::string model;
    rows[0].push_back(m_read.GetField(model, "ID1", 2) ? Plain(GetDeviceModelName(model), "ID102")
                                                       : Missing("ID102"));
    // The read number is an identifier, not a quantity: as the file has it in every form.
    rows[0].push_back(Text("EA3", 1));
    // The export form hands on the CA5 fields as the file has them; the other forms format them as
    // counts.
    rows[0].push_back(m_form == SectionForm::Export ? Text("CA5", 1) : Count("CA5", 1));
    rows[1].push_back(Text("ID1", 5));
    rows[1].push_back(DateTime("EA3", 2, 3, "EA302 EA303"));
    rows[1].push_back(m_form == SectionForm::Export ? Text("CA5", 2) : Count("CA5", 2));
    rows[2].push_back(Text("ID1", 1));
    rows[2].push_back(DateTime("EA3", 5, 6, "EA305 EA306"));
    const std::string revision = m_read.GetRevision();
    rows[2].push_back(revision.empty() ? Missing("MA502-0") : Plain(revision, "MA502-0"));
    rows[3].push_back(Text("ID1", 6));
    rows[3].push_back(DateTime("EA4", 1, 2, "EA401 EA402"));
    const std::string level = m_read.GetDtsLevel();
    rows[3].push_back(level.empty() ? Missing("ID107 ID108") : Plain(level, "ID107 ID108"));
    rows[4].push_back(Text("ID1", 4));
    rows[4].push_back(DateTime("EA5", 1, 2, "EA501 EA502"));
    const AuditSum balance = m_read.GetBalance();
    SectionCell b = Number(balance, m_decimals, m_messages(188));
    // The text is written a second time to show the sign of a balance other than zero; data and
    // fits stay as Number set them.
    b.text = Format(balance, m_decimals, balance.value != 0);
    rows[4].push_back(b);
    return rows;
}

// For a read that lists its products this is a layout size, not the number of products: 10 lines
// give 10, and 11 lines give 100. Other reads give their product count itself.
int ReadSections::ProductLayoutCount(const CAuditRead& read) {
    if (!read.ListsProducts())
        return read.GetProductCount();
    return read.GetProductLines().size() <= 10 ? 10 : 100;
}

// Here products are known by the id text in their PA1 line and keep the order of the file. The
// productCount can exceed the rows: three listed products give a count of 10 and three rows.
ProductsSection ReadSections::ListedProducts() const {
    ProductsSection s;
    s.productCount = ProductLayoutCount(m_read);
    // List 8 takes precedence over list 9, and 0 means that the rows carry no extra pair of cells.
    s.extraList = m_read.HasPriceList8() ? 8 : (m_read.HasPriceList9() ? 9 : 0);
    // Every product's prices are looked up in the read: found once, not by a search per cell.
    const auditshared::AuditProductIndex index(m_read);
    auto priced = [&](int a, int list, const std::string& id, int decimals) {
        std::string text;
        const std::string idText = FormatC("LA1%02d-%d-%s", a, list, id.c_str());
        if (!index.GetProductPriceField(text, a, list, id))
            return Missing(idText);
        return Plain(FieldFormat(text, decimals), idText);
    };
    // Inside the loop the name index means a line number and hides the product index; the lambda
    // above captured the product index and goes on using it.
    for (const int index : m_read.GetProductLines()) {
        const CAuditLine& pa1 = *m_read.GetLine(index);
        const std::string id(pa1.FieldView(1));
        std::vector<SectionCell> row;
        row.push_back(Plain(id));
        std::string text;
        const std::string priceId = FormatC("PA102-%s", id.c_str());
        row.push_back(pa1.GetField(text, 2) ? Plain(FieldFormat(text, m_decimals), priceId)
                                            : Missing(priceId));
        // The PA2 line counts as this product's only when it directly follows the PA1 line. With
        // another line there, or none, the cell is missing and no other product's figure is
        // borrowed.
        const CAuditLine* pa2 = m_read.GetLine(index + 1);
        const std::string vendsId = FormatC("PA203-%s", id.c_str());
        row.push_back(pa2 != nullptr && pa2->HasId("PA2") && pa2->GetField(text, 3)
                          ? Plain(FieldFormat(text, 0), vendsId)
                          : Missing(vendsId));
        // Lists 0 to 4 give two cells each, so a row has 3 + 10 = 13 cells, or 15 with an extra
        // list.
        for (int j = 0; j < 5; ++j) {
            row.push_back(priced(3, j, id, m_decimals));
            row.push_back(priced(4, j, id, 0));
        }
        if (s.extraList != 0) {
            // The first extra cell is money for list 8 but is formatted without decimals for list
            // 9.
            row.push_back(priced(3, s.extraList, id, s.extraList == 8 ? m_decimals : 0));
            row.push_back(priced(4, s.extraList, id, 0));
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}

// Reads that do not list their products are walked by number, from 1 to the product count. A
// number without data still gets its row, with dashes in it, so row p - 1 belongs to product p.
ProductsSection ReadSections::Products() const {
    if (m_read.ListsProducts())
        return ListedProducts();
    ProductsSection s;
    s.productCount = m_read.GetProductCount();
    s.extraList = m_read.HasPriceList8() ? 8 : (m_read.HasPriceList9() ? 9 : 0);
    const auditshared::AuditProductIndex index(m_read);
    auto keyed = [&](int a, int key, int decimals) {
        std::string text;
        const std::string idText = FormatC("PA1%02d-%02d", a, key);
        if (!index.GetProductField(text, a, key))
            return Missing(idText);
        return Plain(FieldFormat(text, decimals), idText);
    };
    auto keyed2 = [&](int a, int list, int product, int decimals) {
        std::string text;
        // Product 7 in list 0 gives "LA103-0-07"; the listed form puts the product's id text in
        // the last place instead.
        const std::string idText = FormatC("LA1%02d-%d-%02d", a, list, product);
        if (!index.GetPriceListField(text, a, list, product))
            return Missing(idText);
        return Plain(FieldFormat(text, decimals), idText);
    };
    for (int p = 1; p <= s.productCount; ++p) {
        std::vector<SectionCell> row;
        row.push_back(Plain(std::to_string(p)));
        row.push_back(keyed(2, p, m_decimals));
        std::string text;
        const std::string vendsId = FormatC("PA203-%02d", p);
        row.push_back(index.GetVendsField(text, 3, p) ? Plain(FieldFormat(text, 0), vendsId)
                                                      : Missing(vendsId));
        for (int j = 0; j < 5; ++j) {
            row.push_back(keyed2(3, j, p, m_decimals));
            row.push_back(keyed2(4, j, p, 0));
        }
        if (s.extraList != 0) {
            row.push_back(keyed2(3, s.extraList, p, s.extraList == 8 ? m_decimals : 0));
            row.push_back(keyed2(4, s.extraList, p, 0));
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}

std::vector<SectionRow> ReadSections::Vends() const {
    std::vector<SectionRow> rows;
    // The arguments name the fields in display order, count then amount, twice. The segments store
    // them differently: CA2 has its first count in field 4 and the amount in field 3, CA7 in
    // fields 3 and 1.
    auto block = [&](int label, const char* id, int c1, int v1, int c2, int v2) {
        rows.push_back({label, {Count(id, c1), Amount(id, v1), Count(id, c2), Amount(id, v2)}});
    };
    block(78, "CA2", 4, 3, 2, 1);
    block(79, "DA2", 4, 3, 2, 1);
    block(80, "CA7", 3, 1, 4, 2);
    block(81, "DA5", 2, 1, 4, 3);
    // CA9 supplies amounts alone; the empty cells keep them in the amount columns.
    rows.push_back({82, {Plain(""), Amount("CA9", 1), Plain(""), Amount("CA9", 2)}});
    rows.push_back({kSeparatorRow, {}});
    const AuditSum k1 = FieldSum("CA2", 4) + FieldSum("DA2", 4);
    const AuditSum k2 = FieldSum("CA2", 2) + FieldSum("DA2", 2);
    // With CA201 = 1000, DA201 = 500, CA702 = 50 and DA503 = 20 this is 1430; an old audit with
    // CA902 = 30 makes it 1460.
    AuditSum w = FieldSum("CA2", 1) + FieldSum("DA2", 1) - FieldSum("CA7", 2) - FieldSum("DA5", 3);
    if (m_read.IsOldAudit())
        w = w + FieldSum("CA9", 2);
    // Only the id depends on this: it names VA103 as the source of the total when the read takes
    // it from there.
    const bool fromVa1 = m_read.IsNewAudit() || m_read.HasVendsTotalFromVa1();
    rows.push_back(
        {83,
         {Number(k1, 0, "(2)"), Number(m_read.GetVendsTotal(), m_decimals, fromVa1 ? "VA103 (3)" : "(3)"),
          Number(k2, 0, "(4)"), Number(w, m_decimals, "(5)")}});
    rows.push_back({kNoLabel, {}});
    block(84, "VA2", 4, 3, 2, 1);
    block(85, "VA3", 4, 3, 2, 1);
    return rows;
}

// Prefers the value the machine recorded in CA1501. Without it the value is worked out from other
// fields, and it is missing when none of those is present.
SectionCell ReadSections::Tubes() const {
    const char* id = "CA1501 (1)";
    std::string text;
    if (m_read.GetField(text, "CA15", 1))
        return Plain(FieldFormat(text, m_decimals), id);
    const bool old = m_read.IsOldFormat();
    // These must be the same fields as those summed below, or a number could be shown that rests
    // on no data, or a dash although there is data.
    const bool any = Has("CA3", 7) || Has("CA4", 3) || (old && (Has("CA10", 2) || Has("CA4", 4)));
    if (!any)
        return Missing(id);
    // CA307 = 900 and CA403 = 250 give 650; in the old format CA1002 = 40 and CA404 = 15 change
    // that to 675.
    AuditSum v = FieldSum("CA3", 7) - FieldSum("CA4", 3);
    if (old)
        v = v + FieldSum("CA10", 2) - FieldSum("CA4", 4);
    return Number(v, m_decimals, id);
}

CashSection ReadSections::Cash() const {
    CashSection s;
    // The numbers of coin and bill rows are fixed at 30 and 16, whatever the read holds; unused
    // positions show dashes.
    for (int k = 1; k <= 30; ++k)
        s.coins.push_back({Plain(std::to_string(k)), Amount("CA11", 1, k), Count("CA11", 2, k),
                           Count("CA11", 3, k), Count("CA11", 4, k)});
    for (int k = 1; k <= 16; ++k)
        s.bills.push_back({Plain(std::to_string(k)), Amount("CA14", 1, k), Count("CA14", 2, k)});
    const bool old = m_read.IsOldFormat();
    // The format changes just two labels here; the fields read are the same for both.
    s.summary = {{old ? 267 : 91, {Amount("CA3", 3)}},
                 {92, {Amount("CA10", 1)}},
                 {old ? 268 : 93, {Amount("CA4", 1)}},
                 {94, {Amount("CA4", 2)}},
                 {kNoLabel, {Plain("")}},
                 {95, {Tubes()}},
                 {kNoLabel, {Plain("")}},
                 {96, {Amount("CA3", 2)}},
                 {97, {Amount("CA3", 6)}}};
    const AuditSum t = FieldSum("CA3", 1), p = FieldSum("CA3", 4), t2 = FieldSum("CA3", 5),
                   p2 = FieldSum("CA3", 8);
    // On paper an absent field shows as a dash, so the cells go through Amount, which knows about
    // absence. The other forms show the sums as numbers. The difference in the first row is a
    // number in every form: 500 - 120 gives 380.
    const bool paper = m_form == SectionForm::Paper;
    s.coinsAndBills = {
        {101, {Number(t - p, m_decimals, "CA301 - CA304"), Number(t2 - p2, m_decimals, "CA305 - CA308")}},
        {102,
         {paper ? Amount("CA3", 4) : Number(p, m_decimals, "CA304"),
          paper ? Amount("CA3", 8) : Number(p2, m_decimals, "CA308")}},
        {kSeparatorRow, {}},
        {83,
         {paper ? Amount("CA3", 1) : Number(t, m_decimals, "CA301"),
          paper ? Amount("CA3", 5) : Number(t2, m_decimals, "CA305")}},
    };
    return s;
}

// The DA4, DA3 and DA10 pairs put field 2 before field 1, but CA8 keeps field 1 first, so the
// columns cannot be filled by one common rule.
std::vector<SectionRow> ReadSections::Cashless() const {
    return {
        {104, {Amount("DA4", 2), Amount("DA4", 1)}},   {105, {Amount("DA3", 2), Amount("DA3", 1)}},
        {106, {Amount("DA3", 3), Plain("")}},          {107, {Amount("DA4", 3), Amount("DA10", 3)}},
        {108, {Amount("DA10", 2), Amount("DA10", 1)}}, {109, {Amount("CA8", 1), Amount("CA8", 2)}},
    };
}

// Collects the terms to add and those to subtract as labelled cells, then sums them in the same
// pass that appends the rows with their signs. A new term needs to go into one of the two lists
// and nowhere else.
BalanceSection ReadSections::Balance() const {
    BalanceSection s;
    const bool old = m_read.IsOldFormat();
    const bool pane = m_form == SectionForm::Pane;
    std::string e4Text, edText;
    const bool hasE4 = m_read.GetKeyedField(e4Text, "EA2", 4, 1, 4);
    const bool hasEd = m_read.GetTextKeyedField(edText, "EA2", 4, 1, "EKZ_DEPOSITO");
    const AuditSum e4 = AuditSumOf(e4Text);
    const AuditSum ed = AuditSumOf(edText);
    // A term as the form shows it: the pane always as a number, paper "---" when missing.
    auto term = [&](const char* id, int field) {
        return pane ? Number(FieldSum(id, field), m_decimals, FieldId(id, field, 0)) : Amount(id, field);
    };
    auto keyedTerm = [&](bool found, AuditSum value, const char* id) {
        return pane || found ? Number(value, m_decimals, id) : Missing(id);
    };
    // Outside the old format CA1001 comes off CA303 and CA402 off CA401, and the ids say so: 800
    // and 200 give 600 in the first.
    const AuditSum row3 = old ? FieldSum("CA3", 3) : FieldSum("CA3", 3) - FieldSum("CA10", 1);
    const AuditSum row8 = old ? FieldSum("CA4", 1) : FieldSum("CA4", 1) - FieldSum("CA4", 2);
    std::vector<std::pair<int, SectionCell>> plus = {
        {111, term("CA3", 2)},
        {112, term("CA3", 4)},
        {113, Number(row3, m_decimals, old ? "CA303" : "CA303-CA1001")},
        {114, term("DA3", 2)},
        {115, term("DA4", 3)},
        {116, term("DA3", 3)},
    };
    // The export form shows this term as a number even when no line supplies it, while the term
    // labelled 53 turns into a dash there.
    SectionCell edCell = m_form == SectionForm::Paper ? keyedTerm(hasEd, ed, "EA204-EKZ_DEPOSITO")
                                                      : Number(ed, m_decimals, "EA204-EKZ_DEPOSITO");
    std::vector<std::pair<int, SectionCell>> minus = {
        {117, Number(m_read.GetBalanceVendsTotal(), m_decimals, m_read.IsNewAudit() ? "VA103 (3)" : "(3)")},
        {118, Number(row8, m_decimals, old ? "CA401" : "CA401-CA402")},
        {119, term("DA4", 2)},
        {120, term("DA10", 2)},
        {121, term("CA8", 1)},
        {53, keyedTerm(hasE4, e4, "EA204-004 Addizionale CASH")},
        {122, edCell},
    };
    // In 64 bits: a term or the sum that does not fit them is told too large.
    AuditSum sum;
    // A missing cell counts as an empty sum; for the others fits is handed on, so one term that is
    // too large marks the whole result.
    auto value = [](const SectionCell& cell) {
        return cell.missing ? AuditSum() : AuditSum{cell.data, cell.fits};
    };
    for (auto& [label, cell] : plus) {
        sum = sum + value(cell);
        s.rows.push_back({label, {cell, Plain("+")}});
    }
    for (auto& [label, cell] : minus) {
        sum = sum - value(cell);
        s.rows.push_back({label, {cell, Plain("-")}});
    }
    // The pane shows the sum of the rows just built; paper and export take the balance the read
    // itself works out.
    const AuditSum result = pane ? sum : m_read.GetBalance();
    // The text holds the size without a sign, and the sign goes into resultSign. For -250 the text
    // is made from 250, data is set back to -250 and the sign is "-". Zero, or a result that does
    // not fit, gets no sign.
    s.result = Number(result.value < 0 ? AuditSum() - result : result, m_decimals, m_messages(187));
    s.result.data = result.value;
    if (result.fits && result.value != 0)
        s.resultSign.assign(1, result.value < 0 ? '-' : '+');
    return s;
}

// Walks the EA2 lines in file order, with k counting them from 1 for the ids: field 2 of the third
// event is "EA202-03". The list ends at the first line without a code in field 1.
std::vector<std::vector<SectionCell>> ReadSections::Events() const {
    std::vector<std::vector<SectionCell>> rows;
    const bool list9 = m_read.HasPriceList9();
    int position = 0;
    for (int k = 1;; ++k) {
        const CAuditLine* line = m_read.FindLine("EA2", 1, &position);
        std::string code;
        if (!line || !LineField(*line, 1, code))
            break;
        // FindLine leaves the position at the line found; without this step the search would find
        // that line again and the loop would not end.
        ++position;
        auto number = [&](int field, int decimals) {
            std::string text;
            const std::string id = FieldId("EA2", field, k);
            if (!LineField(*line, field, text))
                return Missing(id);
            return Plain(FieldFormat(text, decimals), id);
        };
        // Field 4 is money, except for the event that IsEvent092 recognises in a read with price
        // list 9, where it is formatted without decimals.
        rows.push_back({Plain(GetEventText(code, m_messages), FieldId("EA2", 1, k)), number(2, 0),
                        number(3, 0), number(4, IsEvent092(code) && list9 ? 0 : m_decimals)});
    }
    return rows;
}

// Makes one row of six cells for each MR5 line: time, type, and four that depend on the type. The
// lengths of the first and last time texts are kept on the way, as the status text is chosen by
// one of them.
ExtendedAuditSection ReadSections::ExtendedAudit() const {
    ExtendedAuditSection s;
    int position = 0;
    size_t firstLength = 0, lastLength = 0;
    bool first = true;
    const bool exportForm = m_form == SectionForm::Export;
    while (const CAuditLine* line = m_read.FindLine("MR5", 1, &position)) {
        ++position;
        const std::string_view mr501 = line->FieldView(1);
        if (first)
            firstLength = mr501.size();
        first = false;
        lastLength = mr501.size();
        std::vector<SectionCell> row(6);
        const auto time = Mr5Time(mr501);
        row[0].text = time ? FormatMr5Time(*time) : std::string();
        // A time that cannot be read gives an empty text and the value 0.
        row[0].data = time ? *time : 0;
        const std::string_view typeText = line->FieldView(2);
        const int type = AuditAtoi(typeText);
        row[1].text = GetMr5TypeText(typeText, m_messages);
        row[1].data = type;
        // For type 0 the last four cells stay empty rather than showing dashes.
        if (type != 0) {
            auto number = [&](int field, bool negate, int decimals) {
                std::string text;
                const bool found = line->GetField(text, field);
                AuditSum v = AuditSumOf(text);
                // Field 6 of a type 10 line is shown negated, 150 as -150; subtracting from an
                // empty sum keeps the change of sign within the 64-bit checks.
                if (negate)
                    v = AuditSum() - v;
                SectionCell cell = Number(v, decimals, {});
                // The export form keeps the formatted number for an absent field; pane and paper
                // put the dash over it.
                if (!found && !exportForm) {
                    cell.text = kDash;
                    cell.missing = true;
                }
                return cell;
            };
            // Field 3 is money except in type 12 lines, where it is formatted without decimals.
            row[2] = number(3, false, type == 12 ? 0 : m_decimals);
            row[3].text = std::string(line->FieldView(4));
            // Fields 4 and 5 show as the file has them, and data holds their numeric value beside
            // the text.
            row[3].data = AuditAtoi(row[3].text);
            row[4].text = std::string(line->FieldView(5));
            row[4].data = AuditAtoi(row[4].text);
            row[5] = number(6, type == 10, m_decimals);
        }
        s.rows.push_back(std::move(row));
    }
    if (!s.rows.empty()) {
        // Export judges by the first line, the other forms by the last. If the first time text has
        // 6 characters and the last 12, export uses message 19 and the others 18.
        const size_t length = exportForm ? firstLength : lastLength;
        s.status = platform::FormatText(m_messages(length > 6 ? 18 : 19), m_read.GetMr5Count());
    }
    return s;
}

// Copies each line into a string of its own, in file order and unformatted, so the result does not
// depend on the read staying alive.
std::vector<std::string> ReadSections::RawLines() const {
    std::vector<std::string> lines;
    lines.reserve(m_read.GetLineCount());
    for (int i = 0; i < m_read.GetLineCount(); ++i)
        lines.emplace_back(m_read.GetLine(i)->GetRaw());
    return lines;
}

} // namespace tarsino
