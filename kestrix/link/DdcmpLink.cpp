/*
 * Brings up a serial DDCMP link to a unit, runs numbered request and reply exchanges over it, and
 * closes it with Finis. Buffers must be allocated first; the start then settles speed and CRC mode
 * in the job record, which later messages read. Each request is built in the send buffer, framed
 * with the current numbers and repeated from there until the unit reacts. N advances when the unit
 * acknowledges a request, R when a reply is acknowledged to the unit. The receive buffer is shared
 * by all steps, so a frame must be used before the next receive.
 */
#include "kestrix/link/DdcmpLink.h"

#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpDump.h"
#include "kestrix/link/DdcmpMessages.h"
#include "kestrix/link/DdcmpReceiver.h"

#include <algorithm>
#include <new>

namespace kestrix::link {

namespace {

// With a port not already at 9600, a silent line costs 10 + 5 offers at 2400 baud and 5 at 9600:
// 20 waits of 250 ms, about 5 seconds.
constexpr uint32_t kStartWaitMs = 250;
constexpr int kStartOffers = 10;
constexpr int kFallbackOffers = 5;
// Limits the sends of a request and, counted afresh, the waits after its acknowledgement.
constexpr int kMaxTries = 5;

// CRC mode and station address are read from the job at each call, so a change made while starting
// the link applies from the next frame.
uint8_t Receive(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t overallMs) {
    return DdcmpReceiveFrame(port, link.receiveBuffer.data(), overallMs, kInterByteMs, job.crcMode,
                             job.stationAddress);
}

// Sends START with the given rate (0: keep the speed) and waits for STACK; true when one came.
bool OfferStart(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t rate, uint8_t address) {
    link.sendLength =
        static_cast<uint16_t>(DdcmpBuildStart(link.sendBuffer.data(), job.crcMode, rate, address));
    DdcmpSendMessage(port, job, link);
    const uint8_t r = Receive(port, job, link, kStartWaitMs);
    DdcmpStepProgress(job, 1);
    return r == kReceiveFrame && DdcmpIsStack(link.receiveBuffer.data());
}

} // namespace

void DdcmpJobSetDefaults(DdcmpJob& job, const std::string& portName, uint16_t initialCode, uint8_t dumpFlag,
                         LinkHost* host, const std::atomic<int>* stopFlag) {
    // Starting from an empty record drops the serial number, block size and other results of an
    // earlier connection.
    job = DdcmpJob{};
    job.portName = portName;
    job.baud = 2400;
    job.dumpFlag = dumpFlag;
    job.crcMode = 0;
    job.maxBaud = 115200;
    job.host = host;
    job.stopFlag = stopFlag;
    job.stationAddress = 1;
    // Both codes begin as the same value; a caller with different ones must set them before Who
    // Are You is built.
    job.securityCode = initialCode;
    job.passCode = initialCode;
    job.userNumber = 0;
    job.wayMode = 12;
    job.sequenceConvention = 1;
}

bool DdcmpLinkAllocate(DdcmpLink& link) {
    try {
        link.receiveBuffer.assign(kDdcmpFrameBufferSize, 0);
        link.sendBuffer.assign(kDdcmpFrameBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool DdcmpLinkReady(const DdcmpLink& link) {
    // The send buffer is held only to the minimum because Who Are You resizes it to the unit's
    // block size, which may be as small as 32 bytes.
    return link.receiveBuffer.size() >= kDdcmpFrameBufferSize && link.sendBuffer.size() >= kMinBlockSize;
}

bool DdcmpStopRequested(const DdcmpJob& job) {
    // Without a flag the operation cannot be stopped.
    return job.stopFlag && job.stopFlag->load() == 1;
}

void DdcmpShowStatus(const DdcmpJob& job, LinkMessage message, const std::vector<LinkArgument>& args) {
    if (job.host)
        job.host->ShowStatus(static_cast<int>(message), args);
}

void DdcmpStepProgress(const DdcmpJob& job, int steps) {
    if (job.host && steps != 0)
        job.host->StepProgress(steps);
}

uint32_t DdcmpReplyWait(const DdcmpJob& job) {
    // Slower lines wait longer: 1000 ms at 2400 baud, 250 ms at 9600, 20 ms at 115200 (the
    // fraction is dropped). Speed 0 must not reach the division.
    return job.baud == 0 ? 1000 : 2400000u / job.baud;
}

void DdcmpSendMessage(uint8_t port, DdcmpJob& job, DdcmpLink& link) {
    (void)job;
    ComWrite(port, link.sendBuffer.data(), link.sendLength);
    DdcmpDump(kDumpTransmit, link.sendBuffer.data(), link.sendLength);
}

// Acknowledges the data message numbered R and only then moves R on, so call it once for each
// accepted reply. R is a byte: 255 is followed by 0.
void DdcmpSendAck(uint8_t port, DdcmpJob& job, DdcmpLink& link) {
    uint8_t msg[8];
    DdcmpBuildAck(msg, job.crcMode, link.R, job.stationAddress);
    ComWrite(port, msg, sizeof msg);
    DdcmpDump(kDumpTransmit, msg, sizeof msg);
    ++link.R;
}

// R stays as it is, so a repeat of the rejected message still carries the expected number.
void DdcmpSendNak(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t reason) {
    uint8_t msg[8];
    DdcmpBuildNak(msg, job.crcMode, reason, link.R, job.stationAddress);
    ComWrite(port, msg, sizeof msg);
    DdcmpDump(kDumpTransmit, msg, sizeof msg);
}

// Judges a frame before N advances. With N = 3 and R = 7, an ACK must carry 3; a data message
// passes with response 4, or with response 3 and message number 7.
bool DdcmpAckMatches(const DdcmpJob& job, const DdcmpLink& link) {
    (void)job;
    const uint8_t* f = link.receiveBuffer.data();
    if (DdcmpIsAck(f))
        return f[3] == link.N;
    if (f[0] != kDdcmpData)
        return false;
    // A reply numbered as this link numbers (response = the next message expected), or as the
    // public standard numbers (response = the last message received) when it is the next new
    // message from the device: an old reply sent again carries message number R - 1.
    return f[3] == static_cast<uint8_t>(link.N + 1) || (f[3] == link.N && f[4] == link.R);
}

// Runs after N has advanced, hence N and N - 1 here where DdcmpAckMatches tests N + 1 and N.
bool DdcmpDataSeqOk(const DdcmpJob& job, const DdcmpLink& link, bool checkBlock, uint8_t expectedBlock,
                    uint8_t& repeat) {
    (void)job;
    const uint8_t* f = link.receiveBuffer.data();
    repeat = 0;
    // The response number acknowledges the computer's last message: N in this link's numbering,
    // N - 1 in the public standard's, where it names the last message received.
    if (f[0] != kDdcmpData || (f[3] != link.N && f[3] != static_cast<uint8_t>(link.N - 1)))
        return false;
    if (!checkBlock)
        return f[4] == link.R;
    if (f[4] == link.R && f[9] == expectedBlock)
        return true;
    // Message and block both one behind mean the previous block sent again; repeat lets the caller
    // tell it from new data. The casts matter at the wrap: with R = 0 the previous number is 255,
    // while a plain int would be -1 and match no byte.
    if (f[4] == static_cast<uint8_t>(link.R - 1) && f[9] == static_cast<uint8_t>(expectedBlock - 1)) {
        repeat = 1;
        return true;
    }
    return false;
}

uint8_t DdcmpLinkStart(uint8_t port, DdcmpJob& job, DdcmpLink& link) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    job.baud = ComGetBaud(port);
    // The port's present speed picks the path: 9600 goes straight to the fallback offers with CRC
    // mode 1, any other speed is set to 2400 with CRC mode 0 and negotiated.
    const bool startWithFallback = job.baud == 9600;
    if (startWithFallback) {
        job.crcMode = 1;
    } else {
        job.baud = 2400;
        ComSetBaud(port, 2400);
        job.crcMode = 0;
    }
    DdcmpShowStatus(job, LinkMessage::InitLink);
    ComPurge(port, 3);

    if (!startWithFallback) {
        bool speedChanged = false;
        int sends = 0;
        while (sends < kStartOffers) {
            if (DdcmpStopRequested(job))
                return kResultStopped;
            ++sends;
            // The first offers propose maxBaud; after a speed change, rate 0 asks for no further
            // change.
            if (!OfferStart(port, job, link, speedChanged ? 0 : job.maxBaud, job.stationAddress)) {
                if (ComLineLost(port))
                    return kResultNoLink;
                continue;
            }
            const uint8_t* f = link.receiveBuffer.data();
            const uint8_t codeA = f[3];
            const uint8_t codeB = f[4];
            if (codeA == 0 && codeB == 0) {
                job.crcMode = 0;
                link.state = 4;
                return kResultOk;
            }
            const uint8_t code = std::min(codeA, codeB);
            const uint32_t rate = DdcmpBaudOfCode(code);
            // Nothing is left to change: the new speed has just been confirmed, the unit chose the
            // speed in use, or its code gave no speed (0) and the present one stays.
            if (speedChanged || rate == job.baud || rate == 0) {
                job.crcMode = 0;
                link.state = 5;
                return kResultOk;
            }
            if (code > 8)
                continue; // the same START again
            // The job's speed must move with the port's, since the fallback offers and
            // DdcmpReplyWait read it.
            job.baud = rate;
            ComSetBaud(port, rate);
            TimeSleep(10);
            speedChanged = true;
            // Allows ten fresh offers at the new speed. speedChanged is never cleared, so this
            // happens at most once; if they fail, the fallback begins at the new speed.
            sends = 0;
        }
    }

    // Five offers at the job's speed, then five at 9600 with CRC mode 1. A job already at 9600
    // gets a single round.
    for (;;) {
        ComSetBaud(port, job.baud);
        for (int i = 0; i < kFallbackOffers; ++i) {
            if (DdcmpStopRequested(job))
                return kResultStopped;
            if (OfferStart(port, job, link, 0, 1)) {
                // The fallback offers address station 1, so later messages must use it too.
                job.stationAddress = 1;
                link.state = 4;
                return kResultOk;
            }
            if (ComLineLost(port))
                return kResultNoLink;
        }
        if (job.baud == 9600)
            return kResultNoLink;
        job.baud = 9600;
        // Must change before the next offer, because START is built and its answer received with
        // this mode.
        job.crcMode = 1;
    }
}

// Sends until the unit acknowledges, waits for the reply, checks it, hands it to plan.use and
// acknowledges it, looping for further pieces. Once the request is acknowledged it is not sent
// again; from then on only waits are repeated.
ExchangeEnd DdcmpExchange(uint8_t port, DdcmpJob& job, DdcmpLink& link, const ExchangePlan& plan) {
    enum class Step { Send, FirstWait, LaterWait, Check };
    const uint8_t* f = link.receiveBuffer.data();
    link.tries = 0;
    Step step = Step::Send;
    for (;;) {
        switch (step) {
        case Step::Send:
            // End is honoured before every send, not only after a silence: a unit that keeps
            // answering must not hold the link. A reply already asked for is still awaited, so
            // the link stays in step for the closing Finis.
            if (DdcmpStopRequested(job))
                return ExchangeEnd::Stopped;
            if (link.tries >= kMaxTries) {
                if (plan.progressOnGiveUp)
                    DdcmpStepProgress(job, plan.progressPerSend);
                return ExchangeEnd::NoAnswer;
            }
            ++link.tries;
            DdcmpStepProgress(job, plan.progressPerSend);
            DdcmpSendMessage(port, job, link);
            step = Step::FirstWait;
            break;
        case Step::FirstWait: {
            const uint8_t r = Receive(port, job, link, plan.firstWaitMs);
            // A NAK is handled like silence or a damaged frame: the request goes out again, five
            // sends at most. The result is tested first because the buffer counts only when a
            // frame arrived.
            if (r != kReceiveFrame || DdcmpIsNak(f)) {
                if (plan.timeoutMessage)
                    DdcmpShowStatus(job, LinkMessage::Timeout);
                // A hung-up or failed line ends the exchange now: sending again cannot help.
                if (ComLineLost(port))
                    return ExchangeEnd::NoAnswer;
                if (DdcmpStopRequested(job))
                    return ExchangeEnd::Stopped;
                step = Step::Send;
            } else if (DdcmpIsAck(f) && DdcmpAckMatches(job, link)) {
                ++link.N;
                // From here tries counts waits instead of sends.
                link.tries = 0;
                step = Step::LaterWait;
            } else if (plan.isReply(f) && DdcmpAckMatches(job, link)) {
                // The reply itself acknowledges the request, so no separate ACK is awaited. N must
                // advance before the check, which compares with the new value.
                ++link.N;
                link.tries = 0;
                step = Step::Check;
            } else {
                step = Step::Send;
            }
            break;
        }
        case Step::LaterWait: {
            // Each wait counts, even one ended by an unrelated frame. On a silent line, five waits
            // of the default 5000 ms give up after 25 seconds.
            if (link.tries >= kMaxTries)
                return ExchangeEnd::NoAnswer;
            ++link.tries;
            const uint8_t r = Receive(port, job, link, plan.laterWaitMs);
            if (r == kReceiveTimeout && ComLineLost(port)) {
                DdcmpShowStatus(job, LinkMessage::Timeout);
                return ExchangeEnd::NoAnswer;
            }
            if (r == kReceiveTimeout) {
                if (DdcmpStopRequested(job))
                    return ExchangeEnd::Stopped;
            } else if (r == kReceiveCrcError) {
                DdcmpSendNak(port, job, link, 2);
            } else if (plan.isReply(f)) {
                step = Step::Check;
            }
            break;
        }
        case Step::Check: {
            uint8_t repeat = 0;
            // The plan's own check runs last, so it can rely on the sequence and the minimum
            // length.
            const bool ok = DdcmpDataSeqOk(job, link, false, 0, repeat) && (f[10] == 0 || f[10] == 1) &&
                            DdcmpDataCount(f) >= plan.minReplyCount && (!plan.validate || plan.validate(f));
            if (!ok) {
                // Neither R nor tries is reset, so a unit that keeps sending bad replies runs out
                // of attempts.
                DdcmpSendNak(port, job, link, 0);
                step = Step::LaterWait;
                break;
            }
            // Runs before the ACK: on Abort the reply stays unacknowledged and R unchanged.
            const ReplyUse use = plan.use ? plan.use(f) : ReplyUse::Done;
            if (use == ReplyUse::Abort)
                return ExchangeEnd::Aborted;
            // A piece without data makes no progress: it counts against the attempts, so a unit
            // that keeps sending empty pieces cannot hold the link for ever.
            if (use != ReplyUse::MoreWithoutData)
                link.tries = 0;
            DdcmpSendAck(port, job, link);
            if (use == ReplyUse::Done)
                return ExchangeEnd::Done;
            step = Step::LaterWait;
            break;
        }
        }
    }
}

uint8_t* DdcmpRequestPayload(DdcmpLink& link) {
    return link.sendBuffer.data() + kDdcmpHeaderSize;
}

// The header's count leaves out the two CRC bytes, the send length includes them: 14 bytes with
// CRC give count 12 and, with the 8-byte header, 22 bytes to send. N and R are fixed here, so
// frame a request only after the previous exchange has ended.
void DdcmpFrameRequest(const DdcmpJob& job, DdcmpLink& link, size_t payloadWithCrc, uint8_t flagB) {
    DdcmpBuildDataHeader(link.sendBuffer.data(), job.crcMode, static_cast<uint16_t>(payloadWithCrc - 2), 0,
                         flagB, link.R, link.N, job.stationAddress);
    link.sendLength = static_cast<uint16_t>(kDdcmpHeaderSize + payloadWithCrc);
}

uint8_t DdcmpWhoAreYou(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (DdcmpStopRequested(job))
        return kResultStopped;
    DdcmpShowStatus(job, LinkMessage::WhoAreYou);
    DdcmpFrameRequest(job, link,
                      DdcmpBuildWhoAreYou(DdcmpRequestPayload(link), job.crcMode, job.securityCode,
                                          job.passCode, job.userNumber, job.wayMode));

    uint8_t result = kResultOk;
    ExchangePlan plan;
    plan.isReply = DdcmpIsWhoAreYouReply;
    plan.firstWaitMs = DdcmpReplyWait(job);
    plan.progressPerSend = 1;
    plan.progressOnGiveUp = true;
    plan.minReplyCount = 4;
    // An accepting reply is read up to p[20], hence 21 bytes; a refusal may be shorter.
    plan.validate = [](const uint8_t* f) { return f[10] == 0 || DdcmpDataCount(f) >= 21; };
    plan.use = [&](const uint8_t* f) {
        const uint8_t* p = f + kDdcmpHeaderSize;
        // A refusal is still a complete answer: it is acknowledged, and the identity fields in the
        // job stay untouched.
        if (p[2] == 0) {
            status = kStatusRefused;
            return ReplyUse::Done;
        }
        // High byte first: 0x02, 0x00 gives 512.
        uint16_t db = static_cast<uint16_t>((p[19] << 8) | p[20]);
        if (db == 0)
            db = 256;
        if (db < kMinBlockSize || db > kMaxBlockSize) {
            // A block size that no message fits in, or larger than the frame buffers: the unit
            // is not usable, whatever else it says.
            status = kStatusRefused;
            return ReplyUse::Done;
        }
        status = kStatusAccepted;
        std::copy(p + 7, p + 15, job.serialNumber);
        job.sw = p[15];
        job.manuf = p[16];
        job.er = p[17];
        job.db = db;
        try {
            // May move the buffer, so a pointer taken earlier from DdcmpRequestPayload must be
            // fetched again.
            link.sendBuffer.resize(db);
        } catch (const std::bad_alloc&) {
            result = kResultOutOfMemory;
            return ReplyUse::Abort;
        }
        if (!ComSetQueues(port, static_cast<uint16_t>(kDdcmpFrameBufferSize), db)) {
            result = kResultOutOfMemory;
            return ReplyUse::Abort;
        }
        std::string serial;
        // Values 0 to 9 become digits, others are taken as characters: 0x07 gives "7", 0x41 gives
        // "A".
        for (uint8_t digit : job.serialNumber)
            serial.push_back(digit <= 9 ? static_cast<char>('0' + digit) : static_cast<char>(digit));
        DdcmpShowStatus(job, LinkMessage::Identity,
                        {serial, int64_t{job.sw}, int64_t{job.manuf}, int64_t{job.er}, int64_t{job.db}});
        return ReplyUse::Done;
    };
    return DdcmpEndOfExchange(DdcmpExchange(port, job, link, plan), status, result);
}

// Silence from the unit is a result of 0 with kStatusNoAnswer, so callers must look at the status
// as well as the result.
uint8_t DdcmpEndOfExchange(ExchangeEnd end, uint8_t& status, uint8_t abortResult) {
    switch (end) {
    case ExchangeEnd::Done:
        return kResultOk;
    case ExchangeEnd::Stopped:
        return kResultStopped;
    case ExchangeEnd::NoAnswer:
        status = kStatusNoAnswer;
        return kResultOk;
    case ExchangeEnd::Aborted:
        return abortResult;
    }
    return kResultOk;
}

// Ends on the ACK alone: no data reply is awaited and N is not advanced.
uint8_t DdcmpFinis(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (DdcmpStopRequested(job))
        return kResultStopped;
    DdcmpShowStatus(job, LinkMessage::Finish);
    DdcmpFrameRequest(job, link, DdcmpBuildFinis(DdcmpRequestPayload(link), job.crcMode));
    const uint8_t* f = link.receiveBuffer.data();
    link.tries = 0;
    for (;;) {
        if (DdcmpStopRequested(job))
            return kResultStopped;
        if (link.tries >= kMaxTries) {
            status = kStatusNoAnswer;
            return kResultOk;
        }
        ++link.tries;
        DdcmpSendMessage(port, job, link);
        // Looked at again after the send, so that a stop does not sit out the reply wait.
        if (DdcmpStopRequested(job))
            return kResultStopped;
        const uint8_t r = Receive(port, job, link, DdcmpReplyWait(job));
        if (r != kReceiveFrame || DdcmpIsNak(f)) {
            DdcmpShowStatus(job, LinkMessage::Timeout);
            if (ComLineLost(port)) {
                status = kStatusNoAnswer;
                return kResultOk;
            }
            continue;
        }
        // Only an ACK numbered N ends the loop with success; another frame leads to the next send,
        // within the same five attempts.
        if (DdcmpIsAck(f) && DdcmpAckMatches(job, link)) {
            status = kStatusAccepted;
            return kResultOk;
        }
    }
}

} // namespace kestrix::link
