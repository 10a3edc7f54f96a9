/*
 * Turns each unit command into an exchange over the DDCMP link, and its outcome into a result code
 * plus a status. A public command checks that the link has buffers, has a builder write the
 * payload into the link's request area, frames it and describes the expected reply in an
 * ExchangePlan. Run then wraps the plan's reply handler, so that the status byte is judged before
 * reply data is used. A read may gather several replies to one request, while a write sends one
 * request per chunk. Result and status belong together, since a refusal still gives an OK result.
 */
#include "kestrix/link/DeviceCommands.h"

#include "kestrix/link/DdcmpMessages.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrix::link {

namespace {

constexpr uint32_t kShortFirstWaitMs = 200;
// Bytes of a D3 message besides the data: header, command, address, CRC, and the unit's margin.
constexpr uint16_t kWriteOverhead = 24;

// Decides where silence shows up. Result9 returns kResultError and leaves the caller's status as
// it was; Status2 returns kResultOk with status kStatusNoAnswer, so callers of the memory and
// identification commands must look at the status even after an OK result.
enum class NoAnswer { Result9, Status2 };
// A refusal that is an answer (a sector login tried with one key of several) is not shown as a
// rejection: its caller decides.
enum class Refusal { Shown, Quiet };

// Runs one transaction and maps its end to the command's result and status.
uint8_t Run(uint8_t port, DdcmpJob& job, DdcmpLink& link, ExchangePlan& plan, NoAnswer noAnswer,
            uint8_t& status, const std::function<void(const uint8_t*)>& takeData = {},
            Refusal refusal = Refusal::Shown) {
    // The caller's handler is copied out first because plan.use is replaced next; calling plan.use
    // from inside the new handler would recurse. The new handler refers to locals of this call, so
    // a plan serves one Run and is rebuilt for the next request.
    auto userUse = plan.use;
    plan.use = [&](const uint8_t* f) {
        // Byte 10 is the status byte: the third after the 8-byte header, behind command and
        // address. Zero is a refusal, any other value counts as accepted. A refusal ends the
        // exchange and no data handler sees the frame.
        if (f[10] == 0) {
            if (refusal == Refusal::Shown)
                DdcmpShowStatus(job, LinkMessage::Refused);
            status = kStatusRefused;
            return ReplyUse::Done;
        }
        DdcmpShowStatus(job, LinkMessage::Accepted);
        status = kStatusAccepted;
        // A handler set in the plan wins over takeData. It can answer More to keep the exchange
        // open, as ReadMemory does; takeData suits commands that a single reply settles.
        if (userUse)
            return userUse(f);
        if (takeData)
            takeData(f);
        return ReplyUse::Done;
    };
    switch (DdcmpExchange(port, job, link, plan)) {
    case ExchangeEnd::Done:
    case ExchangeEnd::Aborted:
        return kResultOk;
    case ExchangeEnd::Stopped:
        return kResultStopped;
    case ExchangeEnd::NoAnswer:
        break;
    }
    if (noAnswer == NoAnswer::Result9)
        return kResultError;
    status = kStatusNoAnswer;
    return kResultOk;
}

ExchangePlan Plan(uint32_t firstWait, int progress, bool (*isReply)(const uint8_t*)) {
    ExchangePlan plan;
    plan.isReply = isReply;
    plan.firstWaitMs = firstWait;
    plan.laterWaitMs = kLaterWaitMs;
    plan.progressPerSend = progress;
    return plan;
}

// Codes without a case get the DE recogniser, so a new command needs its own case here or its
// replies are matched as DE replies.
bool (*ReplyRecogniser(uint8_t code))(const uint8_t*) {
    switch (code) {
    case 0xD0:
        return DdcmpIsCmdD0Reply;
    case 0xD1:
        return DdcmpIsCmdD1Reply;
    case 0xD2:
        return DdcmpIsCmdD2Reply;
    case 0xD3:
        return DdcmpIsCmdD3Reply;
    case 0xD4:
        return DdcmpIsCmdD4Reply;
    case 0xD5:
        return DdcmpIsCmdD5Reply;
    case 0xD9:
        return DdcmpIsCmdD9Reply;
    case 0xDA:
        return DdcmpIsCmdDAReply;
    case 0xDB:
        return DdcmpIsCmdDBReply;
    case 0xDC:
        return DdcmpIsCmdDCReply;
    case 0xDD:
        return DdcmpIsCmdDDReply;
    default:
        return DdcmpIsCmdDEReply;
    }
}

// The count less command, address and status, so a count of 19 means 16 data bytes. The count must
// be at least 3, because the result is unsigned.
uint16_t ReplyDataLength(const uint8_t* f) {
    return static_cast<uint16_t>(DdcmpDataCount(f) - 3);
}

uint8_t KeyCode(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t code, uint8_t byte1, uint8_t byte2,
                uint8_t byte3, uint16_t firstWord, uint16_t secondWord, uint8_t& status) {
    const size_t payload = code == 0xD1 ? DdcmpBuildCmdD1(DdcmpRequestPayload(link), job.crcMode, byte1,
                                                          byte2, byte3, firstWord, secondWord)
                                        : DdcmpBuildCmdD9(DdcmpRequestPayload(link), job.crcMode, byte1,
                                                          byte2, byte3, firstWord, secondWord);
    DdcmpFrameRequest(job, link, payload, 0);
    ExchangePlan plan = Plan(kShortFirstWaitMs, 1, ReplyRecogniser(code));
    return Run(port, job, link, plan, NoAnswer::Result9, status);
}

// Shared by D2 and D4, which differ in builder and recogniser. The request names the whole length;
// the replies that follow are strung together in destination.
uint8_t ReadMemory(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t code, uint32_t address,
                   uint16_t length, uint8_t* destination, uint8_t& status) {
    DdcmpShowStatus(job, LinkMessage::ReadingData);
    const size_t payload = code == 0xD2
                               ? DdcmpBuildCmdD2(DdcmpRequestPayload(link), job.crcMode, address, length)
                               : DdcmpBuildCmdD4(DdcmpRequestPayload(link), job.crcMode, address, length);
    DdcmpFrameRequest(job, link, payload, 0);
    ExchangePlan plan = Plan(kShortFirstWaitMs, 1, ReplyRecogniser(code));
    uint16_t received = 0;
    plan.use = [&](const uint8_t* f) {
        // Clipping to what is still wanted keeps the copy inside destination. With length 100 and
        // two replies of 64 bytes, the pieces are 64 and then 36.
        const uint16_t piece =
            std::min<uint16_t>(ReplyDataLength(f), static_cast<uint16_t>(length - received));
        if (piece)
            std::memcpy(destination + received, f + kDdcmpHeaderSize + 3, piece);
        received = static_cast<uint16_t>(received + piece);
        if (received >= length)
            return ReplyUse::Done;
        return piece == 0 ? ReplyUse::MoreWithoutData : ReplyUse::More;
    };
    return Run(port, job, link, plan, NoAnswer::Status2, status);
}

} // namespace

uint8_t CmdD0(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t& kind) {
    // Comes first because the payload is built straight into the link's buffers, which must exist;
    // the other public commands open the same way.
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    DdcmpFrameRequest(job, link, DdcmpBuildCmdD0(DdcmpRequestPayload(link), job.crcMode), 0);
    ExchangePlan plan = Plan(DdcmpReplyWait(job), 0, DdcmpIsCmdD0Reply);
    // An accepted reply names exactly one kind of medium.
    plan.validate = [](const uint8_t* f) {
        // A refusal passes without a kind byte. Otherwise the count is tested first, so that byte
        // 11, the fourth payload byte, is read only when the message has it. A kind of 0x04
        // passes; 0x00 and 0x06 do not.
        return f[10] == 0 || (DdcmpDataCount(f) >= 4 && std::has_single_bit(static_cast<unsigned>(f[11])));
    };
    return Run(port, job, link, plan, NoAnswer::Result9, status, [&](const uint8_t* f) { kind = f[11]; });
}

uint8_t CmdD1(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t byte1, uint8_t byte2, uint8_t byte3,
              uint16_t firstWord, uint16_t secondWord, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    return KeyCode(port, job, link, 0xD1, byte1, byte2, byte3, firstWord, secondWord, status);
}

uint8_t CmdD9(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t byte1, uint8_t byte2, uint8_t byte3,
              uint16_t firstWord, uint16_t secondWord, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    return KeyCode(port, job, link, 0xD9, byte1, byte2, byte3, firstWord, secondWord, status);
}

uint8_t CmdReadMemory(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, uint16_t length,
                      uint8_t* destination, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    return ReadMemory(port, job, link, 0xD2, address, length, destination, status);
}

uint8_t CmdReadMemoryD4(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, uint16_t length,
                        uint8_t* destination, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    return ReadMemory(port, job, link, 0xD4, address, length, destination, status);
}

uint8_t CmdWriteMemory(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, const uint8_t* data,
                       uint16_t length, uint8_t flagB, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    // The unit's block size was checked when it was adopted; a link without one (or an odd
    // value) still gets chunks that fit the send buffer and make progress.
    const size_t room = link.sendBuffer.size();
    const uint16_t db = job.db >= kMinBlockSize ? job.db : kMinBlockSize;
    // When db is 256 the block size allows 232 data bytes; a send buffer smaller than 248 lowers
    // that further.
    const uint16_t chunkMax = static_cast<uint16_t>(std::min<size_t>(db - kWriteOverhead, room - 16));
    uint16_t sent = 0;
    status = kStatusAccepted;
    do {
        // With a chunkMax of 232, 500 bytes go out as 232, 232 and 36. As the loop tests at its
        // end, a zero length still sends one empty write.
        const uint16_t chunk = std::min<uint16_t>(chunkMax, static_cast<uint16_t>(length - sent));
        DdcmpFrameRequest(
            job, link,
            DdcmpBuildCmdD3(DdcmpRequestPayload(link), job.crcMode, address + sent, data + sent, chunk),
            flagB);
        ExchangePlan plan = Plan(kShortFirstWaitMs, 0, DdcmpIsCmdD3Reply);
        const uint8_t result = Run(port, job, link, plan, NoAnswer::Status2, status,
                                   [&](const uint8_t*) { DdcmpStepProgress(job, chunk); });
        // Ends at the first chunk that is stopped, refused or unanswered. Chunks accepted before
        // it are not undone, and the caller is not told how many there were.
        if (result != kResultOk || status != kStatusAccepted)
            return result;
        sent = static_cast<uint16_t>(sent + chunk);
    } while (sent < length);
    return kResultOk;
}

// One request covers the whole range, since just the fill byte travels; an accepted fill counts as
// one progress step.
uint8_t CmdFillMemory(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, uint16_t length,
                      uint8_t fill, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    DdcmpFrameRequest(job, link,
                      DdcmpBuildCmdD5(DdcmpRequestPayload(link), job.crcMode, address, length, fill), 0);
    ExchangePlan plan = Plan(kShortFirstWaitMs, 0, DdcmpIsCmdD5Reply);
    return Run(port, job, link, plan, NoAnswer::Status2, status,
               [&](const uint8_t*) { DdcmpStepProgress(job, 1); });
}

uint8_t CmdReadIdent(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t selector, uint16_t& length,
                     uint8_t* destination, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    DdcmpFrameRequest(job, link, DdcmpBuildCmdDA(DdcmpRequestPayload(link), job.crcMode, selector), 0);
    ExchangePlan plan = Plan(DdcmpReplyWait(job), 1, DdcmpIsCmdDAReply);
    plan.laterWaitMs = DdcmpReplyWait(job);
    plan.timeoutMessage = false;
    plan.progressOnGiveUp = true;
    // Keeps the caller's capacity, because the handler overwrites length through its reference.
    // With room for 32 bytes, a reply of 20 sets length to 20 and one of 40 is cut to 32. Without
    // acceptance length still holds the capacity, so check the status before using it.
    const uint16_t room = length;
    return Run(port, job, link, plan, NoAnswer::Status2, status, [&](const uint8_t* f) {
        const uint16_t n = std::min(ReplyDataLength(f), room);
        std::memcpy(destination, f + kDdcmpHeaderSize + 3, n);
        length = n;
    });
}

uint8_t CmdDB(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t byte1, uint8_t byte2) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    DdcmpFrameRequest(job, link, DdcmpBuildCmdDB(DdcmpRequestPayload(link), job.crcMode, byte1, byte2), 0);
    ExchangePlan plan = Plan(DdcmpReplyWait(job), 1, DdcmpIsCmdDBReply);
    return Run(port, job, link, plan, NoAnswer::Result9, status);
}

uint8_t CmdDC(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t& first,
              uint8_t& second) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    DdcmpFrameRequest(job, link, DdcmpBuildCmdDC(DdcmpRequestPayload(link), job.crcMode), 0);
    ExchangePlan plan = Plan(DdcmpReplyWait(job), 0, DdcmpIsCmdDCReply);
    // Bytes 11 and 12 are the fourth and fifth payload bytes, hence the count of 5; a refusal may
    // be shorter.
    plan.validate = [](const uint8_t* f) { return f[10] == 0 || DdcmpDataCount(f) >= 5; };
    return Run(port, job, link, plan, NoAnswer::Result9, status, [&](const uint8_t* f) {
        first = f[11];
        second = f[12];
    });
}

uint8_t CmdWriteTrailer(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t block,
                        uint8_t keyASelector, uint8_t keyBSelector, const uint8_t* keyA, const uint8_t* keyB,
                        const uint8_t* access) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    // The builder takes the access bytes between the keys, the order of a MIFARE sector trailer,
    // while this function's own parameters put them last. All three are byte pointers, so a swap
    // would still compile.
    DdcmpFrameRequest(job, link,
                      DdcmpBuildCmdDD(DdcmpRequestPayload(link), job.crcMode, block, keyASelector,
                                      keyBSelector, keyA, access, keyB),
                      0);
    ExchangePlan plan = Plan(DdcmpReplyWait(job), 0, DdcmpIsCmdDDReply);
    return Run(port, job, link, plan, NoAnswer::Result9, status);
}

uint8_t CmdLoginSector(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t block,
                       uint8_t keyType, uint8_t keySelector, const uint8_t* key) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    DdcmpFrameRequest(
        job, link, DdcmpBuildCmdDE(DdcmpRequestPayload(link), job.crcMode, block, keyType, keySelector, key),
        0);
    ExchangePlan plan = Plan(DdcmpReplyWait(job), 0, DdcmpIsCmdDEReply);
    // The empty braces fill the takeData place. Quiet withholds the refusal text only: status
    // still becomes kStatusRefused, and an accepted login is shown as usual.
    return Run(port, job, link, plan, NoAnswer::Result9, status, {}, Refusal::Quiet);
}

} // namespace kestrix::link
