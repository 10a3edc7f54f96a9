#include "tools/morvellodemo/DemoAudit.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "morvello/database/CLocationList.h"
#include "morvello/database/LocationDates.h"

namespace morvellodemo {

namespace {

struct Machine {
    const char* code;
    const char* location; // ID1 field 4
};

constexpr std::array<Machine, 6> kMachines = {{
    {"1001", "10"},
    {"1002", "10"},
    {"1003", "20"},
    {"1004", "20"},
    {"1005", "10"},
    {"1006", "30"},
}};
constexpr int kKeys = 20;
constexpr int kFirstKey = 101;

// A small deterministic generator, so that the demo set is the same on every run.
class Random {
public:
    explicit Random(unsigned seed) : m_state(seed) {}
    int Next(int bound) {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<int>((m_state >> 8) % static_cast<unsigned>(bound));
    }

private:
    unsigned m_state;
};

// Seconds from 1998-01-01 00:00 to the date, as the device clock counts.
long long DeviceSeconds(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    const long long since1970 = static_cast<long long>(timegm(&tm));
    return since1970 - 883612800LL;
}

struct Event {
    int seconds;
    int type;
    int value;
    int selection;
    int user;
    int keyValue;
};

} // namespace

bool WriteDemoAudit(const std::string& folder) {
    std::array<int, kKeys> credit{};
    credit.fill(2000);
    Random random(20261101u);
    int readNumber = 1;
    std::vector<std::FILE*> files;
    bool ok = true;
    for (const Machine& m : kMachines) {
        const std::string path = folder + "/audit_" + m.code + ".txt";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            return false;
        }
        for (int day = 1; day <= kDays; ++day, ++readNumber) {
            std::vector<Event> events;
            int seconds = 7 * 3600 + random.Next(3600);
            const int count = 12 + random.Next(25);
            for (int e = 0; e < count && seconds < 22 * 3600; ++e) {
                seconds += 300 + random.Next(1800);
                const int selection = random.Next(24);
                const int price = 50 + 10 * (selection % 8);
                const int kind = random.Next(10);
                if (kind < 4) {
                    events.push_back({seconds, 1, price, selection, 0, 0});
                } else {
                    const int key = random.Next(kKeys);
                    if (kind == 9 || credit[key] < price) {
                        credit[key] += 500 * (1 + random.Next(4));
                        events.push_back({seconds, 6, 500, 0, kFirstKey + key, credit[key]});
                        seconds += 20;
                    }
                    credit[key] -= price;
                    events.push_back({seconds, 2, price, selection, kFirstKey + key, credit[key]});
                }
            }
            // Read at 23:00 of the day.
            std::fprintf(out, "DXS*DEMO%06d*VA*V0/6*1\r\nST*001*0001\r\n", readNumber);
            std::fprintf(out, "ID1*%s*TVX RV330S*0*%s*V2.10**6*0\r\nID4*2*39*1\r\n", m.code, m.location);
            std::fprintf(out, "CA3*1000*500*500*0\r\nEA3*%d*%02d%02d%02d*2300\r\n", readNumber, kYear % 100,
                         kMonth, day);
            std::fprintf(out, "MR5*%zu\r\n", events.size() + 1);
            // The clock record sets the device clock: the events count seconds from the day's start.
            std::fprintf(out, "MR5*0*0*3*%llx*0*0\r\n", DeviceSeconds(kYear, kMonth, day));
            for (const Event& e : events) {
                std::fprintf(out, "%06x%03d%06d%03d%06d%06d\r\n", e.seconds, e.type, e.value, e.selection,
                             e.user, e.keyValue);
            }
            std::fprintf(out, "SE*%zu*0001\r\nDXE*1*1\r\n", events.size() + 9);
        }
        ok = std::fclose(out) == 0 && ok;
    }
    return ok;
}

void DemoLocations(CLocationList& list) {
    using morvello::LocalDayEnd;
    using morvello::LocalDayStart;
    const std::uint32_t start = LocalDayStart(1, kMonth, kYear);
    const std::uint32_t middle = LocalDayEnd(15, kMonth, kYear);
    const std::uint32_t after = LocalDayStart(16, kMonth, kYear);
    const std::uint32_t noEnd = 2147483647u;
    list.AddMachine("CENTRO", "1001", "Hall", start, noEnd);
    list.AddMachine("CENTRO", "1002", "Canteen", start, noEnd);
    list.AddMachine("CENTRO", "1005", "Entrance", start, middle);
    list.AddMachine("STAZIONE", "1003", "Platform 1", start, noEnd);
    list.AddMachine("STAZIONE", "1004", "Waiting room", start, noEnd);
    list.AddMachine("OSPEDALE", "1005", "Entrance", after, noEnd);
    list.AddMachine("OSPEDALE", "1006", "Ward B", start, noEnd);
}

} // namespace morvellodemo
