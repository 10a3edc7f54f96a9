#pragma once
// The DDCMP link procedures run by the worker: starting the link (START/STACK with speed
// negotiation and a fallback of speed and CRC mode), Who Are You, numbering and acknowledging
// data messages, and Finis. They work on two records: DdcmpJob (parameters and results of a
// connection) and DdcmpLink (the state of the link). Every procedure takes (port, job, link)
// first, returns a result code (1 always means stopped by the user) and polls the stop flag.
#include "kestrix/link/LinkHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrix::link {

// Result codes of link procedures and device commands.
constexpr uint8_t kResultOk = 0;
constexpr uint8_t kResultStopped = 1;
constexpr uint8_t kResultOutOfMemory = 5;
constexpr uint8_t kResultNoLink = 6;
constexpr uint8_t kResultError = 9;

// Answers (status out) of an exchange.
constexpr uint8_t kStatusRefused = 0;
constexpr uint8_t kStatusAccepted = 1;
constexpr uint8_t kStatusNoAnswer = 2;

// A unit's block size is usable from the largest message the computer sends (32 bytes) up to
// the frame buffers' size; 0 stands for 256.
constexpr uint16_t kMinBlockSize = 32;
constexpr uint16_t kMaxBlockSize = 16400;

struct DdcmpJob {
    std::string portName;
    uint32_t baud = 0;
    uint8_t dumpFlag = 0;
    uint8_t crcMode = 0;
    uint32_t maxBaud = 0;
    LinkHost* host = nullptr;                   // status line and progress bar
    const std::atomic<int>* stopFlag = nullptr; // a stop is requested when it holds 1
    uint8_t stationAddress = 0;
    uint16_t securityCode = 0;
    uint16_t passCode = 0;
    uint16_t userNumber = 0;
    uint8_t wayMode = 0;
    uint8_t serialNumber[8] = {};
    uint8_t sw = 0;
    uint8_t manuf = 0;
    uint8_t er = 0;
    uint16_t db = 0;
    uint32_t mr5First = 0;
    uint32_t mr5Second = 0;
    int32_t sequenceConvention = 0;
};

struct DdcmpLink {
    uint8_t state = 0; // 4: started at the speed in use; 5: a speed was agreed
    uint8_t R = 0;     // number of the next data message expected from the unit
    uint8_t N = 0;     // number of the computer's next data message
    uint8_t tries = 0;
    uint16_t sendLength = 0;
    std::vector<uint8_t> receiveBuffer;
    std::vector<uint8_t> sendBuffer;
};

// The defaults a worker sets at the start of every operation: 2400 baud, CRC mode 0, maximum
// speed 115200, station 1, Who Are You mode 12, user 0, and the installation's initial security
// and pass code (configuration, passed in by the caller).
void DdcmpJobSetDefaults(DdcmpJob& job, const std::string& portName, uint16_t initialCode, uint8_t dumpFlag,
                         LinkHost* host, const std::atomic<int>* stopFlag);
// Allocates both frame buffers (16400 bytes). False when memory runs out.
bool DdcmpLinkAllocate(DdcmpLink& link);
// Whether the buffers are there: every procedure refuses to run without them (result 5).
bool DdcmpLinkReady(const DdcmpLink& link);

uint8_t DdcmpLinkStart(uint8_t port, DdcmpJob& job, DdcmpLink& link);
uint8_t DdcmpWhoAreYou(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status);
uint8_t DdcmpFinis(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status);
void DdcmpSendAck(uint8_t port, DdcmpJob& job, DdcmpLink& link);
void DdcmpSendNak(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t reason);
bool DdcmpAckMatches(const DdcmpJob& job, const DdcmpLink& link);
bool DdcmpDataSeqOk(const DdcmpJob& job, const DdcmpLink& link, bool checkBlock, uint8_t expectedBlock,
                    uint8_t& repeat);

// Wait times, milliseconds: the first wait for a reply (2400000 / baud) and the later one.
uint32_t DdcmpReplyWait(const DdcmpJob& job);
constexpr uint32_t kLaterWaitMs = 5000;
constexpr uint32_t kInterByteMs = 1000;

// --- The exchange shared by Who Are You and the device commands ---------------------------------

enum class ExchangeEnd { Done, Stopped, NoAnswer, Aborted };
enum class ReplyUse { Done, More, MoreWithoutData, Abort };

struct ExchangePlan {
    bool (*isReply)(const uint8_t* frame) = nullptr;
    uint32_t firstWaitMs = 0;
    uint32_t laterWaitMs = kLaterWaitMs;
    bool timeoutMessage = true; // message 8 after a failed first wait
    int progressPerSend = 0;    // progress steps at each send
    bool progressOnGiveUp = false;
    uint8_t minReplyCount = 3; // a shorter reply is answered with NAK 0
    // Further checks of a reply in sequence; false answers NAK 0 and waits again.
    std::function<bool(const uint8_t* frame)> validate;
    // Takes an accepted reply before it is acknowledged; More waits for another piece.
    std::function<ReplyUse(const uint8_t* frame)> use;
};

// Where a request's payload is built in the send buffer (after the data header).
uint8_t* DdcmpRequestPayload(DdcmpLink& link);
// Puts the data header in front of the payload (with its CRC) built at DdcmpRequestPayload and
// sets the length to send.
void DdcmpFrameRequest(const DdcmpJob& job, DdcmpLink& link, size_t payloadWithCrc, uint8_t flagB = 0);
// The request must be in the send buffer (link.sendLength bytes).
ExchangeEnd DdcmpExchange(uint8_t port, DdcmpJob& job, DdcmpLink& link, const ExchangePlan& plan);
// The result of a request after its exchange: 0 when done, the stop, 0 with status 9 when the
// unit did not answer, abortResult when the exchange was given up.
uint8_t DdcmpEndOfExchange(ExchangeEnd end, uint8_t& status, uint8_t abortResult = kResultOk);
// Sends the message in the send buffer and dumps it.
void DdcmpSendMessage(uint8_t port, DdcmpJob& job, DdcmpLink& link);
bool DdcmpStopRequested(const DdcmpJob& job);
void DdcmpShowStatus(const DdcmpJob& job, LinkMessage message, const std::vector<LinkArgument>& args = {});
void DdcmpStepProgress(const DdcmpJob& job, int steps);

} // namespace kestrix::link
