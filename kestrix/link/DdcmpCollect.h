#pragma once
// Audit collection over DDCMP, the device-side connection and the image download.
//
// DdcmpCollect opens its own port and runs, once per file, a connection in which the computer
// collects data from an audited device as the master (Read Data with data blocks), sends a file
// to it (Write Data with data blocks), or answers as the audited device itself. The image download
// sends an S-record file to the programmer unit in "HDRS*" and "CODE*" data blocks over a link
// already started; C1 and D6 are two further commands of the unit.
//
// Devices number their data messages one of two ways: the link's own (a header's response number
// is the number of the next message expected) or the public standard's (the number of the last
// message received). The link accepts replies numbered either way wherever the two cannot be
// confused (see DdcmpAckMatches and DdcmpDataSeqOk); what it sends follows its own numbering.
#include "kestrix/link/DdcmpLink.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrix::link {

// Results of the collection and its procedures, besides those of DdcmpLink.h.
constexpr uint8_t kCollectPortNotOpened = 2;
constexpr uint8_t kCollectPortNotConfigured = 3;
constexpr uint8_t kCollectPortNotClosed = 4;
constexpr uint8_t kCollectTempFileError = 7;   // the temporary or a log file cannot be opened
constexpr uint8_t kCollectOutputFileError = 8; // the output file cannot be opened
constexpr uint8_t kCollectRefused = 10;        // Who Are You refused
constexpr uint8_t kCollectFileError = 11;      // the collection file cannot be opened
constexpr uint8_t kCollectImageError = 12;     // the image file is not a readable S-record file
constexpr uint8_t kCollectAccessDenied = 13;   // nothing received on the only file

// Answer of a block acknowledgement wait besides accepted / refused / no answer.
constexpr uint8_t kStatusPeerRestarted = 3; // the other side sent START

// Status texts of the collection (slots of the link's message table).
enum class CollectMessage : int {
    FileTransfer = 0, // file number
    FileRead = 1,     // file number, bytes written
    AccessDenied = 2,
    Stopped = 3,
    FileFailed = 4, // file number
    InitTry = 6,    // try number
    ReadData = 10,
    Accepted = 11,
    Refused = 12,
    ReadingData = 13,
    WriteData = 14,
    SendingBlock = 16, // block number
    DeletingData = 18,
    SendingLogs = 20,
    SendingLog = 21,
    LogSendError = 22,
    ReadingLogs = 23,
    ReadingLog = 24, // log number
    LogReadError = 25,
};

// Roles of the computer in a connection.
constexpr int32_t kRoleMaster = 0;
constexpr int32_t kRoleDevice = 1;
constexpr int32_t kRoleDeviceThenMaster = 2;

// Transfer kinds.
constexpr int32_t kKindCollect = 0;       // list 1 into the output file (through the temporary file)
constexpr int32_t kKindCollectToFile = 1; // list 0x40 straight into the file named by fileName
constexpr int32_t kKindSendFile = 2;      // send the file named by fileName
constexpr int32_t kKindSendFile2 = 3;
constexpr int32_t kKindSendMemory = 4;      // device side: the text in memoryText as one block
constexpr int32_t kKindCollectWithLogs = 6; // collect list 1 and exchange log files
constexpr int32_t kKindText = 7;

// One reply of command D6.
struct D6Record {
    std::vector<uint8_t> data; // at most 512 bytes
    uint32_t length = 0;       // data bytes the reply carried
};

struct DdcmpCollectJob : DdcmpJob {
    uint8_t ctsFlag = 0;
    int32_t role = kRoleMaster;
    int32_t kind = kKindCollect;
    uint8_t connectionCounter = 0;
    std::string outputFileName;
    uint8_t numberOfFiles = 1;
    uint8_t overwrite = 1;
    std::string fileName; // the input, log or image file
    std::FILE* outputFile = nullptr;
    std::string dumpFileName; // "Dump.txt" when empty
    std::FILE* tempFile = nullptr;
    std::string tempFolder; // the system's temporary folder when empty
    std::string memoryText; // kind 4: the text the device side sends
    std::vector<D6Record> d6Records;
    uint8_t checkCodes = 0;    // the device side compares the codes of Who Are You
    uint32_t blockAckWait = 0; // milliseconds; 0: the default wait
    uint32_t masterCodes = 0;  // role 2: security code (high half) and pass code of the master half
    uint8_t listNumber = 0;
    uint16_t expectedLength = 0;
    uint16_t readOffset = 0;
    uint32_t bytesReceived = 0;
    uint16_t deleteByte = 0;
    uint16_t logNumber = 0;
    std::string logFolder;
    std::string workFolder;
};

// The link defaults (DdcmpJobSetDefaults) and those of the collection: one file, overwrite on.
void DdcmpCollectSetDefaults(DdcmpCollectJob& job, const std::string& portName, uint16_t initialCode,
                             LinkHost* host, const std::atomic<int>* stopFlag);

uint8_t DdcmpCollect(DdcmpCollectJob& job);

// The device-side connection on an open port: waits for START, serves the master until Finis.
uint8_t DdcmpDeviceConnection(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link);
// One master connection on an open port by the job's kind (reading, sending).
uint8_t DdcmpMasterConnection(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link);

// The exchanges of a master connection after Who Are You. Status: 1 accepted, 0 refused, 2 none.
uint8_t DdcmpReadData(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status);
uint8_t DdcmpWriteData(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status);
uint8_t DdcmpDeleteData(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status);
// Receives data blocks until the transfer ends (status 1) or the device falls silent (status 2).
uint8_t DdcmpReceiveBlocks(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status);
// Sends the file named by fileName as data blocks; status 1 when every block was acknowledged.
uint8_t DdcmpSendFileBlocks(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status);

// Sends the S-record file named by fileName to the unit over a started link (after Who Are You).
uint8_t DdcmpDownloadImage(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status);
uint8_t CmdC1(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t byte, uint8_t& status);
// Collects the replies into job.d6Records until one carries flag B.
uint8_t CmdD6(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status);

} // namespace kestrix::link
