#pragma once
// The operation codes that the transfer dialog hands to the worker.
#include "kestrix/link/DdcmpLink.h"

#include <cstdint>

namespace kestrix::operations {

enum TransferOp : int32_t {
    CodeProgram = 0,         // program keys or cards
    CodeReadKey = 1,         // read a key or card
    CodeCreditSet = 2,       // set the credit to the amount
    CodeCreditAdd = 3,       // add the amount
    CodeReadPages = 4,       // read memory pages
    CodeProgrammerInfo = 5,  // identify the programmer unit
    CodeReadCredit = 6,      // read the credit
    CodeCreditSubtract = 7,  // subtract the amount
    CodeReadMasterKey = 8,   // read a master key
    CodeAutoAuditRead = 9,   // automatic audit-key reading
    CodeReadAuditKey = 10,   // read an audit key
    CodeReadCardHolder = 11, // read the card-holder sector of a card
    CodeWriteCard = 12,      // write a card as the card dialog left its sector table
    CodeAddApplication = 13, // add an application to a card
    CodeSendFiles = 14,      // send files to an audit key
};

constexpr int32_t FirstTransferOp = 0;
constexpr int32_t LastTransferOp = 14;

// Result codes of the worker's operations: the link's codes, so that a link result passes
// through an operation as it is, and the two of opening the port.
using kestrix::link::kResultError;
using kestrix::link::kResultOk;
using kestrix::link::kResultOutOfMemory;
using kestrix::link::kResultStopped;
constexpr uint8_t kResultPortNotOpened = 2;
constexpr uint8_t kResultPortNotConfigured = 3;

// Status codes an operation leaves for the end of the run.
constexpr uint8_t StatusNone = 0;
constexpr uint8_t StatusError = 1;   // the status text explains the failure
constexpr uint8_t StatusStopped = 2; // the operator stopped the operation
constexpr uint8_t StatusInfo = 3;    // the status text is information

} // namespace kestrix::operations
