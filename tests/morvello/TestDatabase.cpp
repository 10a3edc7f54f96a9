/*
 * Gives tests a temporary time zone, direct SQLite access, whole-file reads and writes, and a
 * small tmpfs disk that can be filled. The SQL helpers share one path: a row insert becomes a
 * statement, a statement runs as a query whose rows are dropped, and each query has a connection
 * of its own. Destructors put back the zone and unmount the disk, so an object's scope sets how
 * long its effect lasts.
 */
#include "TestDatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string_view>
#include <sys/mount.h>
#include <unistd.h>

#include "morvello/database/RecordValue.h"

const char* const kTestTimeZones[3] = {"UTC", "Europe/Rome", "America/New_York"};

const char* const kPlainAuditTable = "CREATE TABLE Audit (Macchina, Locazione, Lettura, \"Data Lettura\", "
                                     "\"Ora Lettura\", \"Ora Operazione\", "
                                     "Tipo, Valore, Selezione, Utente, \"Valore chiave\", Indice)";

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
        m_saved = old;
        m_had = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
    // A zone whose data is not installed silently behaves as UTC; a test meant to run in
    // several zones would then run in one only.
    if (std::string_view(zone) != "UTC") {
        // January keeps summer time out: Rome is then 3600 seconds from UTC and New York -18000,
        // so an offset of 0 means the fallback. A zone that is itself at UTC in winter would be
        // reported too.
        const std::time_t noonJanuary2005 = 1104580800;
        std::tm local{};
        ::localtime_r(&noonJanuary2005, &local);
        if (local.tm_gmtoff == 0) {
            ADD_FAILURE() << "time zone " << zone << " is not installed";
        }
    }
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_had) {
        ::setenv("TZ", m_saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

namespace {

std::atomic<int> g_counter{0};

template <typename F> void WithConnection(const std::string& dbPath, F&& body) {
    // Qt keeps connections by name for the whole process, and reusing a name replaces the earlier
    // connection, so the counter gives each call a new one.
    const QString name = QStringLiteral("test-%1").arg(g_counter.fetch_add(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(dbPath));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        body(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

std::vector<std::vector<std::string>> QueryRows(const std::string& dbPath, const QString& sql,
                                                const std::vector<QVariant>& params) {
    std::vector<std::vector<std::string>> rows;
    WithConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        // A failed assertion leaves only the lambda: the test is marked failed, the connection is
        // still closed, and the caller gets no rows.
        ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const auto& p : params) {
            query.addBindValue(p);
        }
        ASSERT_TRUE(query.exec()) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        while (query.next()) {
            std::vector<std::string> row;
            for (int i = 0; i < query.record().count(); ++i) {
                row.push_back(VariantToText(query.value(i)));
            }
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

void ExecSql(const std::string& dbPath, const QString& sql, const std::vector<QVariant>& params) {
    QueryRows(dbPath, sql, params);
}

void InsertAuditRow(const std::string& dbPath, const std::vector<QVariant>& values) {
    ExecSql(dbPath, QStringLiteral("INSERT INTO Audit VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), values);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

SmallDisk::SmallDisk(const std::string& folder, const std::string& size) : m_folder(folder) {
    std::filesystem::create_directories(folder);
    m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (m_mounted) {
        ::umount2(m_folder.c_str(), MNT_DETACH);
    }
}

// Needs the mount to have succeeded, or it fills the disk that holds the folder. With room 8192, a
// 1048576-byte fill file is cut to 1040384; room 0 leaves the disk full.
void SmallDisk::Fill(long room) {
    const int fd = ::open((m_folder + "/fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    if (room > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        EXPECT_GE(size, room);
        EXPECT_EQ(::ftruncate(fd, size - room), 0);
    }
    ::close(fd);
}

void SmallDisk::Free() {
    std::filesystem::remove(m_folder + "/fill");
}
