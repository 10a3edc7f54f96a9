#include "tools/morvellodemo/DemoAudit.h"

#include <algorithm>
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

// The keys of each location: a key is used at the machines of its location only, so that its
// credit runs on from operation to operation whatever machine it meets there.
struct KeyGroup {
    int first; // index from 0
    int count;
};
constexpr KeyGroup kCentroKeys{0, 8};
constexpr KeyGroup kStazioneKeys{8, 6};
constexpr KeyGroup kOspedaleKeys{14, 6};

// The keys of a machine on a day (machine 1005 moves from CENTRO to OSPEDALE on the 16th).
KeyGroup KeysOf(int machine, int day) {
    switch (machine) {
    case 0:
    case 1:
        return kCentroKeys;
    case 2:
    case 3:
        return kStazioneKeys;
    case 4:
        return day <= 15 ? kCentroKeys : kOspedaleKeys;
    default:
        return kOspedaleKeys;
    }
}

// A handful of deliberate anomalies, each at a key's first operation from its day on, as an
// operator meets them: a key whose credit grows at a sale (a tampered key), one that loses more
// than the price, one that keeps its credit at a sale, and a load that adds more than its value.
enum class Anomaly { CreditGrowsAtSale, LosesMore, KeepsCredit, LoadAddsMore };
struct PlannedAnomaly {
    int day;
    int key; // index from 0
    Anomaly kind;
};
constexpr std::array<PlannedAnomaly, 5> kAnomalies = {{
    {6, 2, Anomaly::CreditGrowsAtSale},
    {11, 9, Anomaly::LosesMore},
    {17, 5, Anomaly::KeepsCredit},
    {21, 16, Anomaly::CreditGrowsAtSale},
    {26, 11, Anomaly::LoadAddsMore},
}};

// An operation drawn for a machine before the day's operations are put in time order.
struct Drawn {
    int machine;
    int seconds;
    bool cash;
    int selection;
    int price;
    int key;
    bool load; // a load of the key before the sale, whatever its credit
    int loadSteps;
};

} // namespace

bool WriteDemoAudit(const std::string& folder) {
    std::array<int, kKeys> credit{};
    credit.fill(2000);
    std::array<bool, kAnomalies.size()> done{};
    Random random(20261101u);
    // events[machine][day - 1]
    std::vector<std::vector<std::vector<Event>>> events(kMachines.size(),
                                                        std::vector<std::vector<Event>>(kDays));
    for (int day = 1; day <= kDays; ++day) {
        std::vector<Drawn> drawn;
        for (int m = 0; m < static_cast<int>(kMachines.size()); ++m) {
            const KeyGroup keys = KeysOf(m, day);
            int seconds = 7 * 3600 + random.Next(3600);
            const int count = 12 + random.Next(25);
            for (int e = 0; e < count && seconds < 22 * 3600; ++e) {
                seconds += 300 + random.Next(1800);
                const int selection = random.Next(24);
                const int price = 50 + 10 * (selection % 8);
                const int kind = random.Next(10);
                Drawn d{m, seconds, kind < 4, selection, price, 0, false, 0};
                if (!d.cash) {
                    d.key = keys.first + random.Next(keys.count);
                    d.load = kind == 9;
                    d.loadSteps = 1 + random.Next(4);
                    seconds += 20;
                }
                drawn.push_back(d);
            }
        }
        // The keys' credit follows the operations in the order they happened, across machines.
        std::stable_sort(drawn.begin(), drawn.end(),
                         [](const Drawn& a, const Drawn& b) { return a.seconds < b.seconds; });
        for (const Drawn& d : drawn) {
            std::vector<Event>& out = events[d.machine][day - 1];
            if (d.cash) {
                out.push_back({d.seconds, 1, d.price, d.selection, 0, 0});
                continue;
            }
            int& keyCredit = credit[d.key];
            const Anomaly* anomaly = nullptr;
            for (size_t a = 0; a < kAnomalies.size(); ++a) {
                if (!done[a] && kAnomalies[a].key == d.key && kAnomalies[a].day <= day) {
                    done[a] = true;
                    anomaly = &kAnomalies[a].kind;
                    break;
                }
            }
            int seconds = d.seconds;
            // A key is loaded (type 7) when its credit runs short, now and then when it runs
            // low.
            if ((d.load && keyCredit < 1500) || keyCredit < d.price ||
                (anomaly && *anomaly == Anomaly::LoadAddsMore)) {
                const int load = 500 * d.loadSteps;
                keyCredit += anomaly && *anomaly == Anomaly::LoadAddsMore ? load + 1000 : load;
                out.push_back({seconds, 7, load, 0, kFirstKey + d.key, keyCredit});
                seconds += 20;
            }
            if (anomaly && *anomaly == Anomaly::CreditGrowsAtSale) {
                keyCredit += 1000;
            } else if (anomaly && *anomaly == Anomaly::LosesMore) {
                keyCredit -= d.price + 200;
            } else if (!(anomaly && *anomaly == Anomaly::KeepsCredit)) {
                keyCredit -= d.price;
            }
            out.push_back({seconds, 2, d.price, d.selection, kFirstKey + d.key, keyCredit});
        }
    }
    bool ok = true;
    for (size_t m = 0; m < kMachines.size(); ++m) {
        const Machine& machine = kMachines[m];
        const std::string path = folder + "/audit_" + machine.code + ".txt";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            return false;
        }
        for (int day = 1; day <= kDays; ++day) {
            const int readNumber = static_cast<int>(m) * kDays + day;
            const std::vector<Event>& read = events[m][day - 1];
            // Read at 23:00 of the day.
            std::fprintf(out, "DXS*DEMO%06d*VA*V0/6*1\r\nST*001*0001\r\n", readNumber);
            std::fprintf(out, "ID1*%s*TVX RV330S*0*%s*V2.10**6*0\r\nID4*2*39*1\r\n", machine.code,
                         machine.location);
            std::fprintf(out, "CA3*1000*500*500*0\r\nEA3*%d*%02d%02d%02d*2300\r\n", readNumber, kYear % 100,
                         kMonth, day);
            std::fprintf(out, "MR5*%zu\r\n", read.size() + 1);
            // The clock record sets the device clock: the events count seconds from the day's start.
            std::fprintf(out, "MR5*0*0*3*%llx*0*0\r\n", DeviceSeconds(kYear, kMonth, day));
            for (const Event& e : read) {
                std::fprintf(out, "%06x%03d%06d%03d%06d%06d\r\n", e.seconds, e.type, e.value, e.selection,
                             e.user, e.keyValue);
            }
            std::fprintf(out, "SE*%zu*0001\r\nDXE*1*1\r\n", read.size() + 9);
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
