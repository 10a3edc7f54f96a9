/*
 * Reads and writes result lines as TAB-separated text. The reading loop cuts each line to the
 * wanted number of fields and hands the complete ones to a callback, which the vector overload
 * uses to collect them. The writer holds its file from construction to Close and remembers the
 * first failure, so a caller can write all lines and check once at the end.
 */
#include "morvello/reports/ResultFile.h"

#include <cerrno>

#include "auditshared/CTextFileReader.h"

namespace morvello {

std::optional<std::vector<ResultLine>> ReadResultFile(const std::string& path, int fields) {
    std::vector<ResultLine> lines;
    if (!ReadResultFile(path, fields, [&lines](const ResultLine& line) {
            lines.push_back(line);
            return true;
        })) {
        return std::nullopt;
    }
    return lines;
}

bool ReadResultFile(const std::string& path, int fields, const std::function<bool(const ResultLine&)>& take) {
    CTextFileReader reader;
    if (reader.OpenFile(path, "r") != 0) {
        return false;
    }
    ResultLine line;
    while (true) {
        line.clear();
        int end = CTextFileReader::kFieldEnd;
        bool complete = true;
        for (int f = 0; f < fields; ++f) {
            std::string field;
            end = reader.ReadField(field);
            line.push_back(std::move(field));
            // With fields = 3, the line "a TAB b" ends at f = 1, where 2 < 3, and is dropped.
            if (end != CTextFileReader::kFieldEnd && f + 1 < fields) {
                complete = false;
                break;
            }
        }
        // The last wanted field ended at a separator, so the rest must be skipped or it would be
        // read as the next line.
        if (complete && end == CTextFileReader::kFieldEnd) {
            reader.SkipLine();
        }
        // The empty piece after the file's last line end is no line.
        const bool emptyTail = end == CTextFileReader::kFileEnd && line.size() == 1 && line[0].empty();
        if (complete && !emptyTail && !take(line)) {
            break;
        }
        if (end == CTextFileReader::kFileEnd) {
            break;
        }
        // After a skipped rest, end still says kFieldEnd and cannot tell the end of the file, so
        // the reader's state is asked.
        if (end == CTextFileReader::kFieldEnd && !reader.IsOpen()) {
            break;
        }
    }
    reader.Close();
    return true;
}

// Binary mode keeps the line ends as plain LF on Windows too.
ResultFileWriter::ResultFileWriter(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {
    if (m_file == nullptr) {
        m_failed = true;
        m_error = errno;
    }
}

ResultFileWriter::~ResultFileWriter() {
    Close();
}

void ResultFileWriter::Write(const ResultLine& line) {
    if (m_file == nullptr) {
        return;
    }
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0) {
            text += '\t';
        }
        text += line[i];
    }
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() && !m_failed) {
        m_failed = true;
        m_error = errno;
    }
}

// May be called again, as the destructor does: the file is closed once and the same result
// returned.
bool ResultFileWriter::Close() {
    if (m_file != nullptr) {
        // A full disk may show only here, as the last buffer is written.
        if (std::fclose(m_file) != 0 && !m_failed) {
            m_failed = true;
            m_error = errno;
        }
        m_file = nullptr;
    }
    return !m_failed;
}

} // namespace morvello
