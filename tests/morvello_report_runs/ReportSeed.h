#pragma once
// A small audit database for the report tests. Day D is Saturday 15/03/2008 on the device
// clock (1205539200 seconds). Location "North" holds machine 101 always and machine 102 from
// D 12:00 on; location "South" holds machine 201.
//
// Indice  time        machine  type  value  sel  user  key value
//  1      D 10:00     101      1     100    5    7     400
//  2      D 11:00     101      7     200    0    7     600
//  3      D 12:00     101      1     50     5    7     500
//  4      D 09:00     101      6     30     0    9     70
//  5      D 08:00     102      1     10     3    12    300   (102 not yet at North)
//  6      D 13:00     102      10    20     0    12    100   (negated: -100)
//  7      D 14:00     102      2     10     0    12    50
//  8      D 15:00     101      0     0      0    0     0     (clock record)
//  9      D+1 02:00   201      1     120    42   20    880
// 10      D-1 01:00   201      3     5      42   20    1000
// 11      D 23:59:59  101      1     60     5    0     0
// 12      D 00:00:00  101      1     60     7    0     0
// 13      D 10:30     101      5     15     5    0     0
#include <string>

#include "morvello/reports/CriteriaBlock.h"

constexpr long long kDayD = 1205539200LL;

// Creates the database at path with the rows above.
void SeedReportDatabase(const std::string& path);

// Criteria of a period of whole local days (day of March 2008).
morvello::CriteriaBlock PeriodCriteria(int firstDay, int lastDay);
