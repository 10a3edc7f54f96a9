// Every operation that writes a key or card, run against the simulated unit misbehaving: each fault
// the unit can play, starting at each request of the operation and lasting one answer, two, as
// many as the link sends a request, one more than that, and for good; and End pressed after each
// request. Each case is held against a clean run of the same operation: what the operator is told,
// every medium the operation worked on (whole, against the clean run's), the operation log's lines
// and every total.
//
// A change told done is on the medium whole, logged and counted once, as in a clean run; one told
// failed (or stopped) is not on the medium at all, and neither logged nor counted; when the
// outcome is told unknown, nothing is counted and the user code is not given back, so that no two
// media share one; unknown is kept for a medium left partly changed or that could not be read (the
// fault still playing, or the medium taken away), and End never leaves one. A PIN change moves no
// credit and programs no key.
//
// The changes in doubt (Data/InDoubt.txt) agree: after a case told unknown they hold exactly the
// note of the medium told unknown, naming its change as the clean run made it, and none after any
// other case. The medium is then settled as the operator is told to (with the codes the change
// leaves on it, on a unit that answers), through Read key/card, the credit window's reading, a
// credit added or a programming from a template (a card's Format, a used key programmed again) in
// turn over the cases, and that settles the note by what the medium holds: whole with the change's
// own mark, it is told, logged and counted once; anything else the operator is asked about, and the
// note goes as the answers of one who holds the medium say; a credit or programming counts its own
// change as well. In every third case a look-alike is read first (the key as it was before the
// change, or another card, of another serial number, holding what the card held before) and
// answered No: nothing moves, and a card its serial number tells apart is asked nothing. A card
// its serial number proves is never asked whether it is the card. A note that a reading cannot settle
// by design is kept: see CheckReading.
//
// One test per operation and fault (and one per operation for End), each on a unit of its own, so
// that CTest runs them side by side.
#include "FaultMatrix.h"

#include <iostream>
#include <string>

using namespace faultmatrix;

class FaultMatrix : public FaultMatrixBase,
                    public ::testing::WithParamInterface<std::tuple<Op, progsim::Fault>> {};

TEST_P(FaultMatrix, MessageMediumLogAndTotalsAgree) {
    const auto [op, fault] = GetParam();
    RunClean(op);
    if (HasFatalFailure())
        return;
    m_initialUserCode = InitialUserCode(op);
    for (const int count : kDurations) {
        for (int from = 0; from <= m_clean.requests; ++from) {
            const std::string name = std::string(progsim::FaultName(fault)) + " from request " +
                                     std::to_string(from + 1) + " lasting " +
                                     (count == kForGood ? std::string("for good") : std::to_string(count));
            Check(op, {fault, from, count, std::nullopt}, name);
        }
    }
    Report(OpName(op) + ", " + progsim::FaultName(fault));
}

class EndMatrix : public FaultMatrixBase, public ::testing::WithParamInterface<Op> {};

TEST_P(EndMatrix, MessageMediumLogAndTotalsAgree) {
    const Op op = GetParam();
    RunClean(op);
    if (HasFatalFailure())
        return;
    m_initialUserCode = InitialUserCode(op);
    for (int after = 0; after <= m_clean.requests; ++after)
        Check(op, {std::nullopt, 0, 0, after}, "End after request " + std::to_string(after));
    Report(OpName(op) + ", End");
}

namespace {

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Op, progsim::Fault>>& info) {
    std::string fault = progsim::FaultName(std::get<1>(info.param));
    std::erase(fault, '-');
    return OpName(std::get<0>(info.param)) + "_" + fault;
}

std::string EndName(const ::testing::TestParamInfo<Op>& info) {
    return OpName(info.param);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryFaultFromEveryRequest, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(AllOps()),
                                            ::testing::ValuesIn(progsim::AllFaults())),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(EndAfterEveryRequest, EndMatrix, ::testing::ValuesIn(AllOps()), EndName);
