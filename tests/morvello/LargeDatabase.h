#pragma once
// A database of a million operations for the tests of large results, made once per build folder
// and copied from there.
#include <string>

// Operation times: kLargeDatabaseFirstTime plus 2 seconds per row (device clock), about 23 days
// from 1 June 2026 00:00.
constexpr long long kLargeDatabaseFirstTime = 1780272000LL;
constexpr int kLargeDatabaseRows = 1000000;

// Copies the database of a million rows to path (making it first when the build folder has
// none); false when it cannot.
bool CopyLargeDatabase(const std::string& path);
