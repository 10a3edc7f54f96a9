#pragma once
// Writes large audit files for the crash test and the import benchmark: `reads` reads of one
// machine each, with `events` packed MR5 records per read and no clock records. Optionally writes
// the rows the import stores from it as CSV (the column order of table Audit), for the sqlite3
// shell's .import. The reads are numbered from `firstRead`, so that files made one after another
// hold different reads (and their rows' running numbers follow on).
#include <cstdio>
#include <string>
#include <vector>

namespace morvello_test {

struct GeneratedRead {
    std::string machine;
    std::string location;
    int number;
    std::string date;
    std::string time;
};

inline GeneratedRead GeneratedReadAt(int r) {
    char date[16];
    char time[16];
    std::snprintf(date, sizeof date, "08%02d%02d", 1 + r % 12, 1 + r % 28);
    std::snprintf(time, sizeof time, "%02d%02d", r % 24, r % 60);
    return {std::to_string(1000 + r % 97), std::to_string(r % 13), r + 1, date, time};
}

// Returns the number of rows the file holds; false-y (-1) when a file cannot be written.
inline long long GenerateAuditFile(const std::string& path, int reads, int events,
                                   const std::string& csvPath = {}, int firstRead = 0) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "wb");
    if (out == nullptr || (!csvPath.empty() && csv == nullptr)) {
        if (out != nullptr) {
            std::fclose(out);
        }
        if (csv != nullptr) {
            std::fclose(csv);
        }
        return -1;
    }
    long long index = static_cast<long long>(firstRead) * events;
    long long rows = 0;
    for (int r = firstRead; r < firstRead + reads; ++r) {
        const GeneratedRead read = GeneratedReadAt(r);
        std::fprintf(out, "DXS*TVX%07d*VA*V0/6*1\r\nST*001*0001\r\nID1*%s*TVX RV330S*0*%s*V2.10**6*0\r\n", r,
                     read.machine.c_str(), read.location.c_str());
        std::fprintf(out, "ID4*2*39*1\r\nCA3*1000*500*500*0\r\nEA3*%d*%s*%s\r\nMR5*%d\r\n", read.number,
                     read.date.c_str(), read.time.c_str(), events);
        for (int e = 0; e < events; ++e) {
            const long long seconds = (static_cast<long long>(r) * events + e) % 0xFFFFFF;
            const int type = 1 + e % 9;
            const int amount = (e * 13) % 1000000;
            const int selection = e % 100;
            const int user = 1 + (r * 7 + e) % 999;
            const int key = (e * 37) % 1000000;
            std::fprintf(out, "%06llx%03d%06d%03d%06d%06d\r\n", seconds, type, amount, selection, user, key);
            if (csv != nullptr) {
                std::fprintf(csv, "%s,%s,%d,%s,%s,%lld,%d,%d,%d,%d,%d,%lld\n", read.machine.c_str(),
                             read.location.c_str(), read.number, read.date.c_str(), read.time.c_str(),
                             seconds + 883612800LL, type, amount, selection, user, key, index);
            }
            ++index;
            ++rows;
        }
        std::fprintf(out, "SE*%d*0001\r\nDXE*1*1\r\n", events + 7);
    }
    const bool ok = std::fclose(out) == 0 && (csv == nullptr || std::fclose(csv) == 0);
    return ok ? rows : -1;
}

// Files for importers at once (part0.txt, part1.txt, ... in folder), each of 30 reads of 20
// operations, the last 10 reads of each the first 10 of the next, so that the importers meet on
// the same reads. Empty when a file cannot be written.
inline std::vector<std::string> GenerateOverlappingFiles(const std::string& folder, int count) {
    std::vector<std::string> paths;
    for (int k = 0; k < count; ++k) {
        paths.push_back(folder + "/part" + std::to_string(k) + ".txt");
        if (GenerateAuditFile(paths.back(), 30, 20, {}, k * 20) <= 0) {
            return {};
        }
    }
    return paths;
}

} // namespace morvello_test
