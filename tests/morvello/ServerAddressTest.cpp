// The names of server databases: told from files, and shown and kept without a password.
#include <filesystem>
#include <gtest/gtest.h>

#include "TestDatabase.h"

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ServerAddress.h"

namespace {

TEST(ServerAddressTest, ServerDatabasesAreToldFromFilesAndShownWithoutPassword) {
    const struct {
        const char* text;
        bool server;
        const char* shown; // ParseServerAddress's, for a server database
        bool password;
    } cases[] = {
        {"/home/user/AuditEstesa.mdb", false, "", false},
        {"AuditEstesa.mdb", false, "", false},
        {"colour=red.mdb", false, "", false}, // a file whose name holds "=" but no keyword of libpq
        {"postgresql://office@db.example:5433/audit?sslmode=require", true,
         "postgresql://office@db.example:5433/audit?sslmode=require", false},
        {"postgresql://office:s3cret@db.example/audit?sslmode=require", true,
         "postgresql://office@db.example/audit?sslmode=require", true},
        {"postgres://db.example/audit?password=s3cret&sslmode=require", true,
         "postgres://db.example/audit?sslmode=require", true},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql/audit", true, "postgresql://%2Fvar%2Frun%2Fpostgresql/audit",
         false},
        {"service=office", true, "service=office", false},
        {" host=/var/run/postgresql dbname='audit db' password=s3cret", true,
         "dbname='audit db' host=/var/run/postgresql", true}, // in libpq's order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsServerAddress(c.text), c.server);
        if (!c.server) {
            continue;
        }
        const ServerAddress address = ParseServerAddress(c.text);
        EXPECT_EQ(address.shown, c.shown);
        EXPECT_EQ(address.hasPassword, c.password);
        EXPECT_TRUE(address.fault.empty()) << address.fault;
        for (const auto& [keyword, value] : address.options) {
            EXPECT_NE(keyword, "password");
        }
        // The database keeps the address as shown, and refuses one with a password before any
        // connection, naming it without the password.
        CAuditDatabase db(c.text);
        EXPECT_TRUE(db.IsServer());
        EXPECT_EQ(db.GetPath(), c.shown);
        if (c.password) {
            EXPECT_FALSE(db.Open());
            EXPECT_EQ(db.GetLastError().server, ServerFault::PasswordGiven);
            EXPECT_EQ(db.GetLastError().text.find("s3cret"), std::string::npos) << db.GetLastError().text;
        }
    }
    // An address libpq cannot read is refused with its reason.
    CAuditDatabase wrong("postgresql://db.example/audit?no_such_keyword=1");
    EXPECT_FALSE(wrong.Open());
    EXPECT_EQ(wrong.GetLastError().server, ServerFault::BadAddress);
    // A history named by a server address is refused, not made a file of that name.
    ScratchFolder folder;
    CAuditDatabase file(folder.File(CAuditDatabase::kMainFileName));
    ASSERT_TRUE(file.CreateIfMissing());
    EXPECT_EQ(file.Archive("postgresql://office:s3cret@db.example/history", -1, false),
              ArchiveResult::kFailed);
    EXPECT_EQ(file.GetLastError().text.find("s3cret"), std::string::npos) << file.GetLastError().text;
    EXPECT_FALSE(std::filesystem::exists("postgresql:"));
}

// A server's failure is told by a message of the program, also one without a message of its own,
// whose (English) words then follow it; a known one does without them.
TEST(ServerAddressTest, AServerFailureIsToldByTheProgramsMessageFirst) {
    // The messages that name the database take its address.
    const auto message = [](int number) {
        return QStringLiteral("M%1").arg(number) +
               (number == 1 || number == 134 ? QStringLiteral(" %s") : QString());
    };
    const struct {
        ServerFault fault;
        const char* shown;
    } cases[] = {
        {ServerFault::Other, "M134 service=office: M426 (ERROR: something new)"},
        {ServerFault::NoRights, "M134 service=office: M413"},
        {ServerFault::NoService, "M1 service=office: M427"},
    };
    for (const auto& c : cases) {
        DatabaseError error;
        error.kind =
            c.fault == ServerFault::NoService ? DatabaseErrorKind::CannotOpen : DatabaseErrorKind::Engine;
        error.server = c.fault;
        error.path = "service=office";
        error.detail = "ERROR: something new";
        EXPECT_EQ(DatabaseErrorText(error, message).toStdString(), c.shown);
    }
}

} // namespace
