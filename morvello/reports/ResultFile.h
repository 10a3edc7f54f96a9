#pragma once
// The result file of a list report: one line per row, fields separated by TAB, lines ended by
// LF. It is the cache from which a window shows its last results without a query.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvello {

using ResultLine = std::vector<std::string>;

// Reads lines of `fields` fields: a line that ends before its last field is dropped, the rest
// of a line after its last field is skipped. Nothing when the file cannot be opened.
std::optional<std::vector<ResultLine>> ReadResultFile(const std::string& path, int fields);
// The same lines handed to take one by one as they are read; take returns false to stop reading.
// False when the file cannot be opened.
bool ReadResultFile(const std::string& path, int fields, const std::function<bool(const ResultLine&)>& take);

// Writes the lines of one run; the file is truncated when opened. A file that cannot be opened
// writes nothing (the run still shows its rows), and Close tells it as a failed write.
class ResultFileWriter {
public:
    explicit ResultFileWriter(const std::string& path);
    ~ResultFileWriter();
    ResultFileWriter(const ResultFileWriter&) = delete;
    ResultFileWriter& operator=(const ResultFileWriter&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    void Write(const ResultLine& line);
    // False when the file could not be opened or a write failed.
    bool Close();
    // The system's reason (errno) of the first failure; 0 when none.
    int Error() const { return m_error; }

private:
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    int m_error = 0;
};

} // namespace morvello
