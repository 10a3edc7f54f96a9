/*
 * Reads, builds and rewrites S-record files, and converts addresses between a linear form and a
 * paged one for memory kinds with 16 KB pages. CSRecordReader steps through a file line by line
 * and hands out decoded fields. CSRecordWriter builds its new records in BuildRecord, which adds
 * the count and checksum, and picks the record type from the address width. Scan uses the reader
 * to find the address range, and Relocate needs that range before it can shift records. The paged
 * and linear conversions must stay inverse to each other, because text is written with paged
 * addresses and LineToLinear turns them back.
 */
#include "kestrix/model/SRecord.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace kestrix {

namespace {

// With a four-byte address and the checksum, a piece of 128 gives a count of 133, well within the
// count byte.
constexpr size_t kPieceLength = 128;
// The conversions below also use this size as the mask 0x3FFF and the shift by 14; the three must
// change together.
constexpr uint32_t kPageSize = 0x4000;

// Reads one line without its line end (a CR before the LF is dropped too). False at the end.
bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    // Tells an empty line (true, with empty text) from the end of the file. A last line without LF
    // is still returned.
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string line;
    while (ReadLine(file, line))
        lines.push_back(line);
    std::fclose(file);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Value of `digits` hexadecimal characters at `pos`; false when one is not a digit.
bool HexValue(const std::string& text, size_t pos, size_t digits, uint32_t& value) {
    // Callers ask for at most 8 digits, which is what 32 bits hold. After a failure the value may
    // contain the digits read so far, so it must not be used.
    value = 0;
    if (pos + digits > text.size())
        return false;
    for (size_t i = 0; i < digits; ++i) {
        const int d = HexDigit(text[pos + i]);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

// Gives the pages that appear at the fixed windows 0x4000 and 0xC000. Kinds 4 and 5 use pages 6
// and 7; the other banked kinds use 62 and 63.
void FamilyPages(int8_t kind, uint32_t& first, uint32_t& second) {
    if (kind == 4 || kind == 5) {
        first = 6;
        second = 7;
    } else {
        first = 62;
        second = 63;
    }
}

char DataTypeOfWidth(int width) {
    return width == 2 ? '1' : (width == 3 ? '2' : '3');
}

// The data and termination digits for one width add up to 10: S1 goes with S9, S2 with S8 and S3
// with S7.
char TerminationTypeOfWidth(int width) {
    return width == 2 ? '9' : (width == 3 ? '8' : '7');
}

std::FILE* OpenForWriting(const std::string& path, bool append) {
    return std::fopen(path.c_str(), append ? "ab" : "wb");
}

void WriteLine(std::FILE* file, const std::string& line) {
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
}

} // namespace

// Returns 0 for a type it does not know. When the text is not an S and one more character, kind is
// not written at all, so callers set it to kSRecordNone beforehand.
int SRecordAddressBytes(const std::string& type, int* kind) {
    if (type.size() != 2 || (type[0] != 'S' && type[0] != 's'))
        return 0;
    int k = kSRecordNone;
    int width = 0;
    switch (type[1]) {
    case '0':
        k = kSRecordHeader;
        width = 2;
        break;
    case '1':
        k = kSRecordData;
        width = 2;
        break;
    case '2':
        k = kSRecordData;
        width = 3;
        break;
    case '3':
        k = kSRecordData;
        width = 4;
        break;
    case '9':
        k = kSRecordTermination;
        width = 2;
        break;
    case '8':
        k = kSRecordTermination;
        width = 3;
        break;
    case '7':
        k = kSRecordTermination;
        width = 4;
        break;
    default:
        break;
    }
    if (kind)
        *kind = k;
    return width;
}

int SRecordWidthOf(uint32_t highestAddress) {
    if (highestAddress <= 0xFFFF)
        return 2;
    if (highestAddress > 0xFFFFFF)
        return 4;
    return 3;
}

bool SRecordIsBanked(int8_t memoryKind) {
    return memoryKind == 4 || memoryKind == 5 || memoryKind == -47 || memoryKind == -128;
}

// Kind 4 with 0x4123: the page byte is 0 and the address lies in the first window, so page 6 is
// used and the result is 0x18000 + 0x0123 = 0x18123.
uint32_t SRecordPagedToLinear(int8_t memoryKind, uint32_t paged, int* width) {
    uint32_t linear = paged;
    if (SRecordIsBanked(memoryKind)) {
        uint32_t first = 0;
        uint32_t second = 0;
        FamilyPages(memoryKind, first, second);
        uint32_t page = paged >> 16;
        const uint32_t address = paged & 0xFFFF;
        // Only page 0 is looked up by window. An explicit page is kept, so 0x028010 is page 2 and
        // becomes 0x8010. Page 0 with an address in 0x8000 to 0xBFFF stays page 0.
        if (page == 0 && address >= 0x4000 && address <= 0x7FFF)
            page = first;
        else if (page == 0 && address >= 0xC000)
            page = second;
        linear = (address & 0x3FFF) | (page * kPageSize);
    }
    if (width)
        *width = SRecordWidthOf(linear);
    return linear;
}

uint32_t SRecordLinearToPaged(int8_t memoryKind, uint32_t linear, int* width) {
    uint32_t paged = linear;
    if (SRecordIsBanked(memoryKind)) {
        uint32_t first = 0;
        uint32_t second = 0;
        FamilyPages(memoryKind, first, second);
        const uint32_t page = linear >> 14;
        const uint32_t low = linear & 0x3FFF;
        // Pages below the first window page get their number above bit 16 and an address in the
        // 0x8000 window: linear 0x8010 is page 2 and becomes 0x028010. The two window pages are
        // written without a page number, so 0x18123 of kind 4 becomes 0x4123. A page that matches
        // no branch leaves the address unchanged.
        if (page < first)
            paged = (page << 16) | 0x8000 | low;
        else if (page == first)
            paged = 0x4000 | low;
        else if (page == second)
            paged = 0xC000 | low;
    }
    if (width)
        *width = SRecordWidthOf(paged);
    return paged;
}

// --- Reader -------------------------------------------------------------------------------------

CSRecordReader::~CSRecordReader() {
    Close();
}

bool CSRecordReader::Open(const std::string& path) {
    Close();
    m_file = std::fopen(path.c_str(), "rb");
    // A failed open counts as being at the end, so a loop on AtEnd does not start.
    m_atEnd = m_file == nullptr;
    return m_file != nullptr;
}

void CSRecordReader::Close() {
    if (m_file)
        std::fclose(m_file);
    // Clearing the pointer lets Close run again, from Open or the destructor, without closing the
    // file twice.
    m_file = nullptr;
}

// On entry length is the room in the buffer, on return the amount stored, so callers must set it
// again before each call. False means either the end, with AtEnd set, or a line that is no usable
// record; in the second case reading can go on with the next line.
bool CSRecordReader::ReadRecord(uint32_t& address, uint8_t* buffer, uint16_t& length, int& type, int mode) {
    address = 0;
    type = kSRecordNone;
    const uint16_t room = length;
    length = 0;
    std::string line;
    if (!m_file || !ReadLine(m_file, line)) {
        m_atEnd = true;
        return false;
    }
    // The shortest record has 10 characters: type 2, count 2, address 4 and checksum 2.
    if (line.size() < 10)
        return false;
    uint32_t count = 0;
    // The count covers address, data and checksum, each byte as two characters, after four
    // characters of type and count. An S1 record with two data bytes has count 5 and 14
    // characters.
    if (!HexValue(line, 2, 2, count) || line.size() != 2 * count + 4)
        return false;
    std::string typeText = line.substr(0, 2);
    std::transform(typeText.begin(), typeText.end(), typeText.begin(),
                   [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    int kind = kSRecordNone;
    const int width = SRecordAddressBytes(typeText, &kind);
    if (width == 0)
        return false;
    // What is left of the count after address and checksum is data. It is negative when the count
    // cannot even hold the address, as for an S3 record with count 4.
    const int n = static_cast<int>(count) - (width + 1);
    uint32_t addr = 0;
    if (n < 0 || !HexValue(line, 4, static_cast<size_t>(2 * width), addr))
        return false;
    const size_t dataPos = 4 + 2 * static_cast<size_t>(width);
    if (mode == 1) {
        // Mode 1 stores decoded bytes and zeroes the rest of the room. Data beyond the room is
        // dropped. A bad digit ends the call with length 0, though earlier bytes may already be in
        // the buffer.
        std::memset(buffer, 0, room);
        const size_t bytes = std::min<size_t>(static_cast<size_t>(n), room);
        for (size_t i = 0; i < bytes; ++i) {
            uint32_t v = 0;
            if (!HexValue(line, dataPos + 2 * i, 2, v))
                return false;
            buffer[i] = static_cast<uint8_t>(v);
        }
        length = static_cast<uint16_t>(bytes);
    } else {
        // Any other mode copies the hexadecimal characters as they stand. The room then counts
        // characters, two for each data byte, and no terminating zero is added.
        const size_t chars = std::min<size_t>(2 * static_cast<size_t>(n), room);
        std::memcpy(buffer, line.data() + dataPos, chars);
        length = static_cast<uint16_t>(chars);
    }
    // Address and type are set only once the whole record has been accepted; until then they hold
    // 0 and kSRecordNone.
    address = addr;
    type = kind;
    return true;
}

// --- Writer -------------------------------------------------------------------------------------

std::string CSRecordWriter::BytesToHex(const uint8_t* data, size_t length) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

bool CSRecordWriter::HexToBytes(const std::string& hex, std::vector<uint8_t>& out) {
    // An empty text succeeds with no bytes, which records without data rely on. A bad digit leaves
    // the bytes converted before it in the output.
    out.clear();
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        uint32_t v = 0;
        if (!HexValue(hex, i, 2, v))
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

std::string CSRecordWriter::BuildRecord(char typeDigit, int addressBytes, uint32_t address,
                                        const uint8_t* data, size_t length) {
    std::vector<uint8_t> bytes;
    // The count includes the checksum byte. It is cut to 8 bits, so callers must keep address
    // bytes plus length plus 1 at 255 or less.
    bytes.push_back(static_cast<uint8_t>(addressBytes + length + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data, data + length);
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    // The checksum is the inverted low byte of the sum over count, address and data. S1 at 0x0100
    // with the byte 0x41 sums to 04 + 01 + 00 + 41 = 0x46, so the record is "S104010041B9".
    bytes.push_back(static_cast<uint8_t>(~sum & 0xFF));
    return std::string("S") + typeDigit + BytesToHex(bytes.data(), bytes.size());
}

// Sums the characters as 16-bit words, high byte at even positions, modulo 65536. "AB" from 0
// gives s = 0x4142 and c = 0xFFFF, so the result is 0xFFFE - 0x4142 = 0xBEBC. Positions run on
// across lines, and line ends are not counted.
uint16_t CSRecordWriter::CheckValue(const std::vector<std::string>& lines, uint32_t start) {
    uint16_t s = 0;
    uint16_t c = 0;
    uint32_t number = start;
    for (const std::string& line : lines) {
        for (char ch : line) {
            const auto code = static_cast<uint8_t>(ch);
            if (number % 2 == 0) {
                s = static_cast<uint16_t>(s + code * 256);
                c = static_cast<uint16_t>(c + 0xFF00);
            } else {
                // At an odd position the character counts as signed: 0xE9 adds -23, not 233.
                s = static_cast<uint16_t>(s + static_cast<int8_t>(code));
                c = static_cast<uint16_t>(c + 0xFF);
            }
            ++number;
        }
    }
    return static_cast<uint16_t>(c - 1 - s);
}

bool CSRecordWriter::TextToSRecords(const std::string& source, const std::string& destination, uint32_t start,
                                    bool overwrite, bool checksum, int8_t memoryKind) {
    std::vector<std::string> lines;
    // The source is read whole and closed before the destination is opened. Its line ends are gone
    // from here on, so the texts of successive lines get adjoining addresses.
    if (!ReadLines(source, lines)) {
        m_messages.push_back(ModelMessage::Text("Error opening file " + source));
        return false;
    }
    size_t total = 0;
    for (const std::string& line : lines)
        total += line.size();
    const bool banked = SRecordIsBanked(memoryKind);
    uint32_t address = start;
    // Banked kinds use three address bytes, as the page number sits in the third. The others get
    // one width for the whole file, taken from its highest address, so that the termination record
    // matches the data records.
    int width = 3;
    if (banked) {
        address = SRecordPagedToLinear(memoryKind, start);
    } else {
        // The check value's two bytes count towards the highest address too.
        width = SRecordWidthOf(static_cast<uint32_t>(start + total + (checksum ? 2 : 0)));
    }
    std::FILE* out = OpenForWriting(destination, !overwrite);
    if (!out) {
        m_messages.push_back(ModelMessage::Text("Error opening file " + destination));
        return false;
    }
    // Records of a banked kind carry paged addresses, the check value's as well, so that one
    // conversion back to the linear form serves every record of the file.
    auto recordAddress = [&](uint32_t linear) {
        return banked ? SRecordLinearToPaged(memoryKind, linear) : linear;
    };
    if (checksum) {
        // The check value is stored first, high byte first, and the text starts two bytes later.
        // Counting from start still fits, since only odd or even matters and a shift by two keeps
        // that.
        const uint16_t check = CheckValue(lines, start);
        const uint8_t bytes[2] = {static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check & 0xFF)};
        WriteLine(out, BuildRecord(DataTypeOfWidth(width), width, recordAddress(address), bytes, 2));
        address += 2;
    }
    for (const std::string& line : lines) {
        size_t pos = 0;
        while (pos < line.size()) {
            // A piece never spans two lines, and an empty line writes no record. At linear 0x7FC0
            // a banked page has 0x40 bytes left, so the piece is cut to 64 and the next one begins
            // the new page.
            size_t piece = std::min(kPieceLength, line.size() - pos);
            // A piece of a banked kind stays within one page: its paged address names one page.
            if (banked)
                piece = std::min<size_t>(piece, kPageSize - (address % kPageSize));
            WriteLine(out, BuildRecord(DataTypeOfWidth(width), width, recordAddress(address),
                                       reinterpret_cast<const uint8_t*>(line.data() + pos), piece));
            address += static_cast<uint32_t>(piece);
            pos += piece;
        }
    }
    // The termination record has address 0 and no data; with width 3 it is "S804000000FB".
    WriteLine(out, BuildRecord(TerminationTypeOfWidth(width), width, 0, nullptr, 0));
    const bool ok = std::fflush(out) == 0;
    std::fclose(out);
    return ok;
}

bool CSRecordWriter::WriteHeaderFile(const std::string& path, const uint8_t* data, size_t length) {
    // Two address bytes and the checksum leave 255 - 3 = 252 bytes for data.
    if (length > 252)
        return false; // a count byte holds no more
    std::FILE* out = OpenForWriting(path, false);
    if (!out)
        return false;
    WriteLine(out, BuildRecord('0', 2, 0, data, length));
    const bool ok = std::fflush(out) == 0;
    std::fclose(out);
    return ok;
}

bool CSRecordWriter::AppendDataRecord(const std::string& path, uint32_t address, const uint8_t* data,
                                      uint16_t length, bool append) {
    const int width = SRecordWidthOf(address);
    // The room for data shrinks as the address widens: 252 bytes with two address bytes, 251 with
    // three and 250 with four. Too long a block is refused before the file is touched.
    if (length + width + 1 > 255)
        return false;
    std::FILE* out = OpenForWriting(path, append);
    if (!out)
        return false;
    WriteLine(out, BuildRecord(DataTypeOfWidth(width), width, address, data, length));
    const bool ok = std::fflush(out) == 0;
    std::fclose(out);
    return ok;
}

// Finds the range covered by the data records, with end one past the last byte: a single record at
// 0x100 with 16 bytes gives 0x100 and 0x110. Without any data record both are 0 and the result is
// false.
bool CSRecordWriter::Scan(const std::string& path, uint32_t& lowest, uint32_t& end) {
    CSRecordReader reader;
    if (!reader.Open(path))
        return false;
    bool any = false;
    lowest = 0;
    end = 0;
    uint8_t buffer[256];
    while (!reader.AtEnd()) {
        uint32_t address = 0;
        // Set anew in each round because ReadRecord overwrites it. The buffer holds more than a
        // count byte can announce, so the data is never shortened and end is exact.
        uint16_t length = sizeof buffer;
        int type = kSRecordNone;
        if (!reader.ReadRecord(address, buffer, length, type, 1) || type != kSRecordData)
            continue;
        // The first record must set lowest whatever its address, since the starting 0 would
        // otherwise always win.
        if (!any || address < lowest)
            lowest = address;
        end = std::max(end, address + length);
        any = true;
    }
    return any;
}

bool CSRecordWriter::Relocate(const std::string& source, const std::string& destination, uint32_t newStart,
                              bool append) {
    std::vector<std::string> lines;
    if (!ReadLines(source, lines))
        return false;
    uint32_t offset = 0;
    if (newStart != kNoRelocation) {
        uint32_t lowest = 0;
        uint32_t end = 0;
        if (!Scan(source, lowest, end))
            return false;
        // Unsigned wrap-around makes moves downwards work too: from 0x8000 to 0x1000 the offset is
        // 0xFFFF9000, and 0x8010 becomes 0x1010.
        offset = newStart - lowest;
    }
    std::FILE* out = OpenForWriting(destination, append);
    if (!out)
        return false;
    for (const std::string& line : lines) {
        // Without relocation the lines are copied as text, with header and termination records
        // included.
        if (newStart == kNoRelocation) {
            WriteLine(out, line);
            continue;
        }
        int kind = kSRecordNone;
        const int width = line.size() >= 2 ? SRecordAddressBytes(line.substr(0, 2), &kind) : 0;
        // When moving, only data records are passed on, so the output has no header or termination
        // record of its own.
        if (kind != kSRecordData)
            continue;
        uint32_t count = 0;
        uint32_t address = 0;
        std::vector<uint8_t> data;
        const size_t dataPos = 4 + 2 * static_cast<size_t>(width);
        // The order of these tests matters: the count must cover address and checksum before count
        // - width - 1 is formed, or the unsigned length would wrap. A record that does not pass is
        // left out.
        if (!HexValue(line, 2, 2, count) || count < static_cast<uint32_t>(width + 1) ||
            line.size() != 2 * count + 4 || !HexValue(line, 4, 2 * static_cast<size_t>(width), address) ||
            !HexToBytes(line.substr(dataPos, 2 * (count - width - 1)), data))
            continue;
        const uint32_t moved = address + offset;
        // The new address may need another width, so the type is chosen again and BuildRecord
        // makes a fresh count and checksum.
        const int newWidth = SRecordWidthOf(moved);
        WriteLine(out, BuildRecord(DataTypeOfWidth(newWidth), newWidth, moved, data.data(), data.size()));
    }
    const bool ok = std::fflush(out) == 0;
    std::fclose(out);
    return ok;
}

// Rewrites a data record from its paged to its linear address. True with the line untouched means
// there was nothing to convert; false also leaves it untouched, as the line is replaced only after
// all of it has been read.
bool CSRecordWriter::LineToLinear(int8_t memoryKind, std::string& line) {
    if (!SRecordIsBanked(memoryKind))
        return true;
    int kind = kSRecordNone;
    const int width = line.size() >= 2 ? SRecordAddressBytes(line.substr(0, 2), &kind) : 0;
    if (kind == kSRecordHeader || kind == kSRecordTermination)
        return true;
    if (kind != kSRecordData || line.size() < 2 + 2 + 2 * static_cast<size_t>(width) + 2)
        return false;
    uint32_t address = 0;
    std::vector<uint8_t> data;
    const size_t dataPos = 4 + 2 * static_cast<size_t>(width);
    // The data is whatever lies between the address and the last two characters; the count in the
    // line is not consulted, and the rebuilt record gets its own.
    if (!HexValue(line, 4, 2 * static_cast<size_t>(width), address) ||
        !HexToBytes(line.substr(dataPos, line.size() - dataPos - 2), data))
        return false;
    int newWidth = 2;
    const uint32_t linear = SRecordPagedToLinear(memoryKind, address, &newWidth);
    // The record type can change with the address: for kind 4 an S1 record at 0x4123 becomes an S2
    // record at 0x018123.
    line = BuildRecord(DataTypeOfWidth(newWidth), newWidth, linear, data.data(), data.size());
    return true;
}

bool CSRecordWriter::MarkReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Clears the write bits of owner, group and others and keeps the rest of the mode: 0644
    // becomes 0444.
    return ::chmod(path.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace kestrix
