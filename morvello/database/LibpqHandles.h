#pragma once
// libpq's connection and result, each in an owner that frees it (PQfinish, PQclear), for the code
// that speaks to a server through libpq itself: the import's COPY, the move to a server, the tests.
#include <libpq-fe.h>
#include <memory>

namespace libpq {

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultClearer>;

} // namespace libpq
