// Morvello's audit database on a PostgreSQL server (the tests' throwaway server).
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include "tests/morvello/TestServer.h"

namespace {

// Qt's PostgreSQL driver reaches the test server over its socket folder and keeps texts with the
// letters of Windows-1252 as they were bound.
TEST(ServerTest, DriverReachesTheTestServer) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("driver"));
        db.setHostName(QString::fromStdString(testserver::Host()));
        db.setPort(testserver::Port());
        db.setDatabaseName(QString::fromStdString(scratch.Name()));
        db.setUserName(QStringLiteral("suite"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t (a TEXT)")));
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
        query.addBindValue(QStringLiteral("caff\u00e8 'x'"));
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("driver"));
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT a FROM t"),
              (std::vector<std::vector<std::string>>{{"caff\xc3\xa8 'x'"}}));
}

} // namespace
