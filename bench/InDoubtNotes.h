#pragma once
// A record of many changes in doubt for the benchmarks, written a part at a time (the benchmark's
// own memory stays small, so that a peak measured is the start's), with the operation log its
// notes being counted name: NOTES key credits of 5.00, in one state:
//   written: a killed run's, the first being counted (its line not in the log);
//   unknown: kept from earlier runs;
//   counting: being counted one after the other, their lines in the log, their totals not saved;
//   unlogged: being counted, their lines not in the log;
//   mixed: written, unknown and being counted (their lines in the log) in turn.
#include "kestrix/operations/InDoubtRecords.h"
#include "platform/core/TextFile.h"

#include <string>
#include <vector>

namespace bench {

inline bool IsInDoubtState(const std::string& state) {
    return state == "written" || state == "unknown" || state == "counting" || state == "unlogged" ||
           state == "mixed";
}

// The state of the note of index `n` (from 0) in a record of that state.
inline kestrix::operations::InDoubtRecords::State InDoubtNoteState(const std::string& state, int n) {
    using State = kestrix::operations::InDoubtRecords::State;
    if (state == "mixed")
        return n % 3 == 0 ? State::Written : n % 3 == 1 ? State::Unknown : State::Counting;
    if (state == "written")
        return n == 0 ? State::Counting : State::Written;
    return state == "unknown" ? State::Unknown : State::Counting;
}

// Writes the record beside the log `report`, and the log; the log's size in `logSize`.
inline bool WriteInDoubtNotes(const std::string& report, int notes, const std::string& state,
                              size_t& logSize) {
    using kestrix::operations::InDoubtRecords;
    using State = InDoubtRecords::State;
    const bool logged = state == "counting" || state == "mixed";
    std::string log;
    int counted = 0;
    const auto note = [&](int n) {
        InDoubtRecords::Record r;
        r.number = n + 1;
        r.state = InDoubtNoteState(state, n);
        r.noted = "16/12/26 04:31:07";
        r.type = 1;
        r.userCode = static_cast<uint16_t>(n);
        r.kind = 1;
        r.amount = 500;
        r.credit = 1700;
        r.delta[kestrix::operations::TotalNcuAdded] = 500;
        r.mark = static_cast<uint8_t>(n % 255 + 1);
        r.before = InDoubtRecords::MediumState{1, r.userCode, 1200, 6, std::nullopt};
        r.logLine = InDoubtRecords::LogLine(r.noted, r.type, r.userCode, r.kind, r.amount);
        if (r.state == State::Counting) {
            // Counted one after the other: each line after the one before, each count's totals
            // before it those the one before left.
            r.logLength = logged ? static_cast<int64_t>(log.size()) : 0;
            r.totalsBefore[kestrix::operations::TotalNcuAdded] = logged ? 500 * counted++ : 0;
            if (logged)
                log += r.logLine + "\r\n";
        }
        return r;
    };
    int next = 0;
    bool ok = platform::WriteFileAtomicInParts(InDoubtRecords::PathBeside(report), [&](std::string& part) {
        if (next == notes)
            return false;
        std::vector<InDoubtRecords::Record> some;
        for (; next < notes && some.size() < 4096; ++next)
            some.push_back(note(next));
        part = InDoubtRecords::Serialize(some);
        if (next != static_cast<int>(some.size()))
            part.erase(0, part.find('\n') + 1); // the heading once
        return true;
    });
    ok = ok && platform::WriteFileAtomic(report, log);
    logSize = log.size();
    return ok;
}

} // namespace bench
