#pragma once
// Helpers of the database tests: a scratch folder, direct SQL on a database file (beside the
// class under test), and a time zone set for one scope.
#include "tests/support/ScratchFolder.h"

#include <QString>
#include <QVariant>
#include <string>
#include <vector>

using testsupport::ScratchFolder;

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();

private:
    std::string m_saved;
    bool m_had = false;
};

// The time zones every time-dependent test runs under.
extern const char* const kTestTimeZones[3];

// Creates table Audit with its twelve columns without types or checks, as an older program did.
extern const char* const kPlainAuditTable;

// Runs one statement on the database file; fails the test on error.
void ExecSql(const std::string& dbPath, const QString& sql, const std::vector<QVariant>& params = {});
// Runs a query and returns its rows, each field as text ("NULL" for null).
std::vector<std::vector<std::string>> QueryRows(const std::string& dbPath, const QString& sql,
                                                const std::vector<QVariant>& params = {});
// Appends one Audit row (12 values, in column order; an invalid QVariant is null).
void InsertAuditRow(const std::string& dbPath, const std::vector<QVariant>& values);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A small file system of its own (1 MiB in memory), mounted over a folder while it lives: a test
// that runs as root fills its disk to the last block. Mounted() is false elsewhere.
class SmallDisk {
public:
    // size: tmpfs's size option ("1m").
    explicit SmallDisk(const std::string& folder, const std::string& size = "1m");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return m_mounted; }
    // Writes a file until the disk has no room left, then gives back room bytes of it (a multiple
    // of the disk's 4 KiB blocks).
    void Fill(long room = 0);
    // Removes that file.
    void Free();

private:
    std::string m_folder;
    bool m_mounted = false;
};
