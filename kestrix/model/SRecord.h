#pragma once
// Motorola S-record image files. CSRecordReader reads one record at a time (the image download of
// the device link); CSRecordWriter writes records, turns a text file into S-records, relocates a
// file and converts addresses between the linear and the paged form of two banked memory families.
//
// A record is one text line: "S" and a type digit, then upper-case hexadecimal pairs for the
// count (the bytes after it), the address (2, 3 or 4 bytes, most significant first), the data and
// the checksum (one's complement of the low byte of the sum of count, address and data), then LF.
#include "kestrix/model/ModelMessage.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrix {

// Record types as ReadRecord reports them.
constexpr int kSRecordNone = -1;
constexpr int kSRecordHeader = 0;
constexpr int kSRecordData = 1;
constexpr int kSRecordTermination = 2;

// Address bytes of a record type ("S0".."S9"), 0 for an unknown type; kind out: header, data or
// termination.
int SRecordAddressBytes(const std::string& type, int* kind = nullptr);
// Address bytes the writer uses for a highest address: 2 up to 0xFFFF, 4 above 0xFFFFFF, else 3.
int SRecordWidthOf(uint32_t highestAddress);

// Memory kinds 4 and 5 form banked family A (fixed pages 6 and 7), kinds -47 and -128 family B
// (fixed pages 62 and 63); every other kind is linear and never converted.
bool SRecordIsBanked(int8_t memoryKind);
// Paged form: page number in bits 16 and up, processor address below. Linear: page * 0x4000 +
// the address within the page. Both report the address bytes the result needs.
uint32_t SRecordPagedToLinear(int8_t memoryKind, uint32_t paged, int* width = nullptr);
uint32_t SRecordLinearToPaged(int8_t memoryKind, uint32_t linear, int* width = nullptr);

class CSRecordReader {
public:
    CSRecordReader() = default;
    ~CSRecordReader();
    CSRecordReader(const CSRecordReader&) = delete;
    CSRecordReader& operator=(const CSRecordReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // Reads the next record. Type: 0 header, 1 data, 2 termination, -1 none (end of file or a
    // line that is no record). Mode 1 converts the data into bytes (at most `length`); any other
    // mode copies at most `length` of the data's hexadecimal characters. `length` becomes the
    // number stored. False for a line that is not a record; the checksum is not examined.
    bool ReadRecord(uint32_t& address, uint8_t* buffer, uint16_t& length, int& type, int mode);
    // True when no line is left.
    bool AtEnd() const { return m_atEnd; }

private:
    std::FILE* m_file = nullptr;
    bool m_atEnd = false;
};

class CSRecordWriter {
public:
    CSRecordWriter() = default;
    virtual ~CSRecordWriter() = default;

    // Turns the text lines of `source` (line ends dropped, each line cut into pieces of at most
    // 128 characters) into data records from `start`, followed by a termination record. With
    // `checksum` a two-byte check value over all characters goes first, at the start address.
    // For a banked memory kind `start` is paged and the records carry paged addresses in "S2".
    virtual bool TextToSRecords(const std::string& source, const std::string& destination, uint32_t start,
                                bool overwrite, bool checksum, int8_t memoryKind);
    // Creates the file with one "S0" record at address 0 carrying the bytes.
    virtual bool WriteHeaderFile(const std::string& path, const uint8_t* data, size_t length);

    // Creates the file, or with `append` keeps its contents, and writes one data record at its end.
    bool AppendDataRecord(const std::string& path, uint32_t address, const uint8_t* data, uint16_t length,
                          bool append);
    // Copies `source` to `destination`. With a new start (not kNoRelocation) only the data
    // records are written, moved so that the lowest data address becomes `newStart`, each with
    // its type and checksum recomputed. False when the source has no data record then.
    static constexpr uint32_t kNoRelocation = 0xFFFFFFFFu;
    bool Relocate(const std::string& source, const std::string& destination, uint32_t newStart, bool append);
    // Lowest data address and end address (one past the highest data byte); false without data.
    bool Scan(const std::string& path, uint32_t& lowest, uint32_t& end);
    // Rewrites a data record of a banked kind with its linear address (other kinds: unchanged).
    bool LineToLinear(int8_t memoryKind, std::string& line);
    // Removes the write permission of the file.
    bool MarkReadOnly(const std::string& path);

    // A record line (without LF) of the given type digit and address width.
    static std::string BuildRecord(char typeDigit, int addressBytes, uint32_t address, const uint8_t* data,
                                   size_t length);
    static std::string BytesToHex(const uint8_t* data, size_t length);
    // False when a character is not a hexadecimal digit or the count is odd.
    static bool HexToBytes(const std::string& hex, std::vector<uint8_t>& out);

    // The 16-bit check value of the text conversion over characters numbered from `start`.
    static uint16_t CheckValue(const std::vector<std::string>& lines, uint32_t start);

    // Messages left for the caller ("Error opening file %s").
    const std::vector<ModelMessage>& GetMessages() const { return m_messages; }

private:
    std::vector<ModelMessage> m_messages;
};

} // namespace kestrix
