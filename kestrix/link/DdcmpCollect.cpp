/*
 * Runs a whole collection over a serial port, as master, as device, or as device and then master.
 * DdcmpCollect opens the port, makes a temporary file and runs one connection per file through
 * RunRole, then copies what came in to the output file. A connection starts the link, checks
 * identities, moves data blocks and ends with Finis. All steps share the job (settings, open
 * files, counters) and the link (frame buffers and the message numbers N and R). The exchanges
 * return a result for the run and, separately, a status for the other side's answer; callers must
 * check both.
 */
#include "kestrix/link/DdcmpCollect.h"

#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpDump.h"
#include "kestrix/link/DdcmpMessages.h"
#include "kestrix/link/DdcmpReceiver.h"
#include "kestrix/model/SRecord.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <termios.h>
#include <unistd.h>

namespace kestrix::link {

namespace {

// Bounds the sends of one message in SendUntilAcked and the waits without a new block in
// DdcmpReceiveBlocks. With kBlockWaitMs a silent line therefore ends a block transfer after 5 x 15
// s = 75 s.
constexpr int kMaxTries = 5;
constexpr int kMasterAttempts = 3;
constexpr int kDeviceStartTries = 5;
// Counted in a row by DdcmpDeviceConnection, together with damaged frames. Four silent waits of
// kDeviceFrameWaitMs end the connection after 20 s.
constexpr int kDeviceSilentWaits = 4;
constexpr uint32_t kBlockWaitMs = 15000;
constexpr uint32_t kDeviceFrameWaitMs = 5000;
constexpr uint32_t kStartListenMs = 2000;
constexpr uint32_t kDeleteLaterWaitMs = 30000;
constexpr uint32_t kC1LaterWaitMs = 30000;
constexpr uint32_t kRoleSwitchMs = 100;
constexpr uint32_t kCloseDrainMs = 100;
// The device role sends file blocks of this size whatever job.db says; the master derives its own
// from job.db.
constexpr uint16_t kDeviceBlockSize = 128;
constexpr uint8_t kListAudit = 1;
constexpr uint8_t kListLog = 4;
constexpr uint8_t kListFile = 0x40;
// Stands for a length not known in advance. A receiver that finds it in expectedLength ends the
// transfer at the block with flag B instead of counting bytes.
constexpr uint16_t kLengthUnknown = 65535;
constexpr size_t kD6RecordSize = 512;
// Bytes of an image block besides its data: block header and CRC, payload 0x99, block number,
// "CODE*" and the address, and a margin.
constexpr uint16_t kImageOverhead = 29;
constexpr uint16_t kBlockOverhead = 12; // header, CRC, payload 0x99 and block number

// A job without a host runs silently, so callers need no check of their own.
void Show(const DdcmpJob& job, CollectMessage message, const std::vector<LinkArgument>& args = {}) {
    if (job.host)
        job.host->ShowStatus(static_cast<int>(message), args);
}

uint8_t Receive(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t overallMs) {
    return DdcmpReceiveFrame(port, link.receiveBuffer.data(), overallMs, kInterByteMs, job.crcMode,
                             job.stationAddress);
}

// High byte first: the bytes 0x01 0x2C give 0x012C, which is 300.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Files the collection creates are private to the user: they hold what a device or the program
// delivered, and only the user's programs read them.
std::FILE* OpenPrivate(const std::string& path, bool append, bool readToo = false) {
    // The flags given to open and the mode given to fdopen must agree. Emptying the file is the
    // work of O_TRUNC here, since fdopen does not truncate. Mode 0600 takes effect only when the
    // file is created; one that exists keeps its permissions.
    int flags = O_CREAT | O_CLOEXEC | (readToo ? O_RDWR : O_WRONLY) | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, readToo ? (append ? "a+b" : "w+b") : (append ? "ab" : "wb"));
    // fdopen takes over the descriptor only when it succeeds, so a failure must close it here or
    // it leaks.
    if (!f)
        ::close(fd);
    return f;
}

// Setting the caller's pointer to null makes a second call harmless. DdcmpCollect relies on this:
// it closes both files at the end of each pass and again after the loop, which also covers the
// passes left early.
void CloseFile(std::FILE*& f) {
    if (f)
        std::fclose(f);
    f = nullptr;
}

// Empties the file the received data goes to, so that a connection started again does not store
// the same data twice.
void RestartReceived(DdcmpCollectJob& job) {
    // DdcmpReadData derives its read offset from this count, so setting it to zero also makes the
    // next Read Data ask from the start.
    job.bytesReceived = 0;
    for (std::FILE* f : {job.tempFile, job.kind == kKindCollectToFile ? job.outputFile : nullptr}) {
        if (!f)
            continue;
        // Bytes still in the stream's buffer must go out before the cut, or they would be written
        // into the emptied file later. The rewind is needed as well: these files are not opened
        // for appending, so writing on at the old position would leave a gap of zeros at the
        // front.
        std::fflush(f);
        if (::ftruncate(::fileno(f), 0) == 0)
            std::rewind(f);
    }
}

// Where a received block's data goes.
std::FILE* BlockDestination(DdcmpCollectJob& job) {
    return job.kind == kKindCollectToFile ? job.outputFile : job.tempFile;
}

// Acknowledges the message number it is given and leaves link.R alone. It serves messages heard
// again: the other side missed the first acknowledgement and needs another, but the numbering must
// not advance a second time.
void SendControlAck(uint8_t port, DdcmpJob& job, uint8_t response) {
    uint8_t msg[8];
    DdcmpBuildAck(msg, job.crcMode, response, job.stationAddress);
    ComWrite(port, msg, sizeof msg);
    DdcmpDump(kDumpTransmit, msg, sizeof msg);
}

// A wait set in the job comes first, and it also changes how SendUntilAcked behaves: the first
// time-out then ends the sending. Otherwise the device role and the kinds listed here get the
// fixed later wait, and the rest a wait worked out from the job by DdcmpReplyWait.
uint32_t BlockAckWaitMs(const DdcmpCollectJob& job) {
    if (job.blockAckWait != 0)
        return job.blockAckWait;
    if (job.role == kRoleDevice || job.kind == 2 || job.kind == 3 || job.kind == 5 || job.kind == 6)
        return kLaterWaitMs;
    return DdcmpReplyWait(job);
}

// Sends the data message in the send buffer until the other side acknowledges it. Status 1
// acknowledged (N advanced), 0 refused with NAK at the last send, 2 no acknowledgement, 3 the other
// side started the link again.
uint8_t SendUntilAcked(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint32_t waitMs, int progress,
                       uint8_t& status) {
    // Points into the link's receive buffer, so what it shows changes with each Receive below.
    const uint8_t* f = link.receiveBuffer.data();
    bool lastNak = false;
    for (int sends = 0;; ++sends) {
        if (DdcmpStopRequested(job))
            return kResultStopped;
        // Checked before sending, so a message goes out at most five times and the sixth pass only
        // sets the status. A NAK counts as a refusal only when it answered the fifth send: four
        // NAKs followed by a time-out give kStatusNoAnswer.
        if (sends >= kMaxTries) {
            status = lastNak ? kStatusRefused : kStatusNoAnswer;
            return kResultOk;
        }
        DdcmpSendMessage(port, job, link);
        const uint8_t r = Receive(port, job, link, waitMs);
        lastNak = false;
        if (r == kReceiveTimeout) {
            if (job.blockAckWait != 0) {
                status = kStatusNoAnswer;
                return kResultOk;
            }
            continue;
        }
        // A damaged frame says nothing certain about our message, so it is sent again under the
        // same number. N advances only on a matching acknowledgement, which lets the receiver
        // recognise the repeat.
        if (r != kReceiveFrame)
            continue;
        if (DdcmpIsAck(f) && DdcmpAckMatches(job, link)) {
            ++link.N;
            DdcmpStepProgress(job, progress);
            status = kStatusAccepted;
            return kResultOk;
        }
        if (DdcmpIsNak(f))
            lastNak = true;
        else if (DdcmpIsStart(f)) {
            // The other side has begun again, so its numbers no longer fit this message and more
            // sends would be useless. The result stays kResultOk; the status tells the caller to
            // start over.
            status = kStatusPeerRestarted;
            return kResultOk;
        }
    }
}

// Puts a data block (payload 0x99, block number, data) in the send buffer.
bool FrameBlock(DdcmpCollectJob& job, DdcmpLink& link, uint8_t block, const uint8_t* data, size_t length,
                bool last) {
    // The overhead is 8 header bytes, 2 for the payload type and block number, and 2 for the CRC.
    // The check comes before anything is built, because the payload is written straight into the
    // send buffer. On false the buffer still holds the message before, so it must not be sent as
    // this block.
    if (length + kBlockOverhead > link.sendBuffer.size())
        return false;
    DdcmpFrameRequest(job, link,
                      DdcmpBuildDataBlock(DdcmpRequestPayload(link), job.crcMode, block, data, length),
                      last ? 1 : 0);
    return true;
}

// Reads one text line (up to and including LF) of at most `room` bytes.
size_t ReadTextLine(std::FILE* file, uint8_t* out, size_t room) {
    // A line longer than the room is split, not cut off: with room for 128 bytes, a line of 200
    // gives 128 now and 72 on the next call. The last line may lack its LF.
    size_t n = 0;
    int c = 0;
    while (n < room && (c = std::fgetc(file)) != EOF) {
        out[n++] = static_cast<uint8_t>(c);
        if (c == '\n')
            break;
    }
    return n;
}

// Looks one byte ahead and puts it back. feof would not do, because it turns true only after a
// read has failed: a file of exactly 256 bytes sent in blocks of 128 would have its second block
// sent without the mark of the last one.
bool AtEndOfFile(std::FILE* file) {
    const int c = std::fgetc(file);
    if (c == EOF)
        return true;
    std::ungetc(c, file);
    return false;
}

// Holds the part common to the requests: how the reply is recognised and how long to wait for it.
// The caller adds what is done with the reply, and a further check where one is needed.
ExchangePlan RequestPlan(const DdcmpJob& job, bool (*isReply)(const uint8_t*), uint32_t laterWaitMs) {
    ExchangePlan plan;
    plan.isReply = isReply;
    plan.firstWaitMs = DdcmpReplyWait(job);
    plan.laterWaitMs = laterWaitMs;
    return plan;
}

// Exchanges a request whose reply carries only its status (byte 10) and shows whether the unit
// accepted it.
uint8_t StatusExchange(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, ExchangePlan plan,
                       uint8_t& status) {
    // The plan is taken by value so that this function can add its own handler. The handler keeps
    // a reference to the caller's status, so the plan must not outlive the call.
    plan.use = [&status](const uint8_t* f) {
        status = f[10];
        return ReplyUse::Done;
    };
    const ExchangeEnd end = DdcmpExchange(port, job, link, plan);
    if (end == ExchangeEnd::Done)
        Show(job, status == kStatusAccepted ? CollectMessage::Accepted : CollectMessage::Refused);
    return DdcmpEndOfExchange(end, status);
}

// --- Device side --------------------------------------------------------------------------------

// Numbering of a request from the master: its response number must be our N and its message
// number R (new: acknowledged, R advanced, true) or R - 1 (heard again: acknowledged again, false).
// Anything else is answered with NAK reason 0.
bool TakeRequest(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link) {
    const uint8_t* f = link.receiveBuffer.data();
    // The cast keeps R - 1 within a byte. With R at 0 the message before was number 255; without
    // the cast the sum would be -1, which no received byte equals, and a repeat would be refused
    // instead of acknowledged.
    if (f[3] != link.N || (f[4] != link.R && f[4] != static_cast<uint8_t>(link.R - 1))) {
        DdcmpSendNak(port, job, link, 0);
        return false;
    }
    if (f[4] == link.R) {
        DdcmpSendAck(port, job, link);
        return true;
    }
    // The request was carried out when it first came, so it is only acknowledged again. False
    // tells the caller to leave it at that; a second reply would upset the numbering.
    SendControlAck(port, job, f[4]);
    return false;
}

// Frames a reply that has been built in the send buffer and repeats it until the master
// acknowledges it. Waiting for that puts new frames in the receive buffer, so whatever is needed
// from the request must be read before this call.
uint8_t SendReply(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, size_t payloadWithCrc,
                  uint8_t& status) {
    DdcmpFrameRequest(job, link, payloadWithCrc);
    return SendUntilAcked(port, job, link, kDeviceFrameWaitMs, 0, status);
}

// The device's counterpart of one round of DdcmpReceiveBlocks: it handles the block in the receive
// buffer and returns to the connection's loop. The caller keeps the expected block number, which
// moves on only after the block was stored and acknowledged.
void StoreDeviceBlock(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& expectedBlock) {
    const uint8_t* f = link.receiveBuffer.data();
    uint8_t repeat = 0;
    // The count must be tested first: it covers the payload type and the block number, and with
    // less than 2 the subtraction further down would wrap to a huge length.
    if (DdcmpDataCount(f) < 2 || !DdcmpDataSeqOk(job, link, true, expectedBlock, repeat)) {
        DdcmpSendNak(port, job, link, 0);
        return;
    }
    if (repeat) {
        SendControlAck(port, job, f[4]);
        return;
    }
    const size_t n = DdcmpDataCount(f) - 2u;
    std::FILE* out = BlockDestination(job);
    if (!out || std::fwrite(f + 10, 1, n, out) != n) {
        DdcmpSendNak(port, job, link, 0); // not stored: the master sends it again
        return;
    }
    job.bytesReceived += static_cast<uint32_t>(n);
    if (expectedBlock == 1)
        Show(job, CollectMessage::ReadingData);
    DdcmpStepProgress(job, 1);
    DdcmpSendAck(port, job, link);
    ++expectedBlock;
}

} // namespace

void DdcmpCollectSetDefaults(DdcmpCollectJob& job, const std::string& portName, uint16_t initialCode,
                             LinkHost* host, const std::atomic<int>* stopFlag) {
    // Everything in the job is replaced before the arguments are stored. Files still open in it
    // would be lost without being closed, and portName must not refer to the job's own string,
    // which is cleared here.
    job = DdcmpCollectJob{};
    DdcmpJobSetDefaults(job, portName, initialCode, 0, host, stopFlag);
    job.numberOfFiles = 1;
    job.overwrite = 1;
}

// --- Master exchanges ---------------------------------------------------------------------------

uint8_t DdcmpReadData(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (DdcmpStopRequested(job))
        return kResultStopped;
    // Asks for the data after what has already come in. When ReadSequence repeats the request
    // after 500 bytes, the offset is 500; after RestartReceived it is 0.
    job.readOffset = static_cast<uint16_t>(job.bytesReceived);
    Show(job, CollectMessage::ReadData);
    DdcmpFrameRequest(job, link,
                      DdcmpBuildReadData(DdcmpRequestPayload(link), job.crcMode, job.listNumber,
                                         job.readOffset, link.state == 4 ? 0 : kLengthUnknown));
    ExchangePlan plan = RequestPlan(job, DdcmpIsReadDataReply, kLaterWaitMs);
    const uint8_t list = job.listNumber;
    // A refusal needs no fields beyond its status. An accepted reply must name the list that was
    // asked for and hold at least 9 payload bytes, f[8] to f[16], because the handler below reads
    // the offset from f[13] and f[14] and the length from f[15] and f[16].
    plan.validate = [list](const uint8_t* f) {
        return f[10] == 0 || (DdcmpDataCount(f) >= 9 && f[11] == list);
    };
    plan.use = [&](const uint8_t* f) {
        status = f[10];
        if (status == kStatusAccepted) {
            job.readOffset = Get16(f + 13);
            // DdcmpReceiveBlocks decides from this value when the transfer is complete, so it must
            // run after this exchange and before anything else changes expectedLength.
            job.expectedLength = Get16(f + 15);
        }
        return ReplyUse::Done;
    };
    const ExchangeEnd end = DdcmpExchange(port, job, link, plan);
    if (end == ExchangeEnd::Done) {
        Show(job, status == kStatusAccepted ? CollectMessage::Accepted : CollectMessage::Refused);
        if (job.kind != kKindText)
            Show(job, CollectMessage::ReadingData);
    }
    return DdcmpEndOfExchange(end, status);
}

uint8_t DdcmpWriteData(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (DdcmpStopRequested(job))
        return kResultStopped;
    // The request announces listNumber and expectedLength as they stand in the job, so the caller
    // sets both first. The senders here announce kLengthUnknown and mark the end with their last
    // block.
    DdcmpFrameRequest(
        job, link,
        DdcmpBuildWriteData(DdcmpRequestPayload(link), job.crcMode, job.listNumber, job.expectedLength));
    if (job.kind != 5 && job.kind != kKindText)
        Show(job, CollectMessage::WriteData);
    return StatusExchange(port, job, link, RequestPlan(job, DdcmpIsWriteDataReply, kLaterWaitMs), status);
}

uint8_t DdcmpDeleteData(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (DdcmpStopRequested(job))
        return kResultStopped;
    DdcmpFrameRequest(job, link,
                      DdcmpBuildDeleteData(DdcmpRequestPayload(link), job.crcMode, job.listNumber,
                                           static_cast<uint8_t>(job.deleteByte)));
    Show(job, CollectMessage::DeletingData);
    // Later waits get 30 s here instead of the usual kLaterWaitMs, which leaves the unit more time
    // before it answers.
    return StatusExchange(port, job, link, RequestPlan(job, DdcmpIsDeleteDataReply, kDeleteLaterWaitMs),
                          status);
}

// Receives the blocks announced by the Read Data before it, writing each to the job's file before
// acknowledging it. An acknowledged block is therefore one the file stream has taken; a failed
// write ends the transfer without an acknowledgement.
uint8_t DdcmpReceiveBlocks(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    const uint8_t* f = link.receiveBuffer.data();
    uint8_t expected = 1;
    uint32_t received = 0; // bytes of this transfer
    int waits = 0;
    for (;;) {
        if (DdcmpStopRequested(job))
            return kResultStopped;
        // Time-outs, damaged frames, foreign messages and repeats all use up waits; only a new
        // block sets the count back to 0. A peer that keeps sending useless frames thus cannot
        // hold the loop for ever.
        if (waits >= kMaxTries) {
            status = kStatusNoAnswer;
            return kResultOk;
        }
        ++waits;
        const uint8_t r = Receive(port, job, link, kBlockWaitMs);
        if (r == kReceiveTimeout)
            continue;
        if (r == kReceiveCrcError) {
            DdcmpSendNak(port, job, link, 2);
            continue;
        }
        if (!DdcmpIsDataBlock(f) || DdcmpDataCount(f) < 2)
            continue;
        uint8_t repeat = 0;
        if (!DdcmpDataSeqOk(job, link, true, expected, repeat)) {
            DdcmpSendNak(port, job, link, 0);
            continue;
        }
        // Our acknowledgement was lost and the block came again. Its data is already in the file,
        // so writing it once more would double it.
        if (repeat) {
            SendControlAck(port, job, f[4]);
            continue;
        }
        const size_t n = DdcmpDataCount(f) - 2u;
        std::FILE* out = BlockDestination(job);
        if (!out || std::fwrite(f + 10, 1, n, out) != n)
            return kResultError;
        // A log carries its number in bytes 45 (high) and 46 (low), counted from the start of the
        // transfer, not of the block. If the first block brings 40 bytes, they are at positions 5
        // and 6 of the second. The bytes 0x01 0x2C make logNumber first 0x0100 and then 0x012C,
        // 300, which ReadLogFiles puts in the file name.
        if (job.listNumber == kListLog) {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t at = received + static_cast<uint32_t>(i);
                if (at == 45)
                    job.logNumber = static_cast<uint16_t>((job.logNumber & 0x00FF) | (f[10 + i] << 8));
                else if (at == 46)
                    job.logNumber = static_cast<uint16_t>((job.logNumber & 0xFF00) | f[10 + i]);
            }
        }
        received += static_cast<uint32_t>(n);
        job.bytesReceived += static_cast<uint32_t>(n);
        DdcmpStepProgress(job, 1);
        DdcmpSendAck(port, job, link);
        ++expected;
        waits = 0;
        bool done = false;
        // Three ways to find the end. With length 0, a block whose data count differs from job.db
        // is the last; with an unknown length, the block with flag B; otherwise the count decides:
        // for 300 bytes in blocks of 128, 128 and 44, the sum reaches 300 at the third. The test
        // uses this transfer's own count, since job.bytesReceived may include earlier Read Data
        // requests.
        if (job.expectedLength == 0)
            done = n != job.db;
        else if (job.expectedLength == kLengthUnknown)
            done = DdcmpFlagB(f);
        else
            done = received >= job.expectedLength;
        if (done) {
            status = kStatusAccepted;
            return kResultOk;
        }
    }
}

uint8_t DdcmpSendFileBlocks(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    // Set before the first return, so that a caller who looks at the status after an error does
    // not find an old acceptance.
    status = kStatusNoAnswer;
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (job.fileName.empty())
        return kResultError;
    std::FILE* file = std::fopen(job.fileName.c_str(), "rb");
    if (!file)
        return kResultError;
    // For the master, job.db is the size of the whole frame: 256 leaves 244 bytes of data. A db of
    // 12 or less gives 1 rather than wrapping below zero. The limit that follows keeps each block
    // within the send buffer, so FrameBlock cannot refuse one in the loop.
    size_t blockSize =
        job.role == kRoleDevice ? kDeviceBlockSize : (job.db > kBlockOverhead ? job.db - kBlockOverhead : 1);
    blockSize = std::min(blockSize, link.sendBuffer.size() - kBlockOverhead);
    const bool lines =
        job.listNumber == kListFile && job.kind != kKindCollectWithLogs && job.kind != kKindText;
    const uint32_t waitMs = BlockAckWaitMs(job);
    std::vector<uint8_t> data(blockSize);
    uint8_t result = kResultOk;
    for (uint8_t block = 1;; ++block) {
        if (DdcmpStopRequested(job)) {
            result = kResultStopped;
            break;
        }
        size_t n = 0;
        if (job.kind == kKindText) {
            // Blocks of this kind begin with the letter 'd', which takes one byte of the block's
            // room; the file's data follows it.
            data[0] = 'd';
            n = 1 + std::fread(data.data() + 1, 1, blockSize - 1, file);
        } else if (lines) {
            n = ReadTextLine(file, data.data(), blockSize);
        } else {
            n = std::fread(data.data(), 1, blockSize, file);
        }
        if (std::ferror(file)) {
            result = kResultError;
            break;
        }
        // Found out before the block is framed, because the last block must carry the mark itself.
        // An empty file still sends one block, without data and marked as the last.
        const bool last = AtEndOfFile(file);
        FrameBlock(job, link, block, data.data(), n, last);
        if (job.kind != 5 && job.kind != kKindCollectWithLogs && job.kind != kKindText)
            Show(job, CollectMessage::SendingBlock, {int64_t{block}});
        result = SendUntilAcked(port, job, link, waitMs, job.kind == 5 ? static_cast<int>(n) : 1, status);
        // Leaves the loop with the result still kResultOk when a block was not accepted; only the
        // status shows that the file did not get through.
        if (result != kResultOk || status != kStatusAccepted || last)
            break;
    }
    std::fclose(file);
    return result;
}

// --- Connections --------------------------------------------------------------------------------

namespace {

// Read Data and the blocks it brings, again while the device has more and its ER allows.
uint8_t ReadSequence(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    // The first read is not counted as extra: with job.er at 2, up to three Read Data requests are
    // made, each asking from where the last one ended. A reply with length 0 ends the sequence
    // after its blocks.
    for (int extra = 0;; ++extra) {
        uint8_t r = DdcmpReadData(port, job, link, status);
        if (r != kResultOk || status == kStatusNoAnswer)
            return r;
        if (status == kStatusRefused) {
            // A refusal means that there is nothing to read, which is no failure of the
            // connection. If it comes at the first request, bytesReceived stays 0, and
            // DdcmpCollect reports access denied because of that.
            status = kStatusAccepted; // nothing (more) to read
            return kResultOk;
        }
        r = DdcmpReceiveBlocks(port, job, link, status);
        if (r != kResultOk || status != kStatusAccepted)
            return r;
        if (job.expectedLength == 0 || extra >= job.er)
            return kResultOk;
    }
}

// The serial number as log files name it: each of its 8 bytes as a decimal number of at least
// two digits.
std::string SerialDigits(const DdcmpJob& job) {
    std::string text;
    for (uint8_t byte : job.serialNumber) {
        // Room for three digits and the terminator, enough for 255. The bytes 7, 12 and 200 give
        // "0712200".
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02d", byte);
        text += digits;
    }
    return text;
}

// Sends every log file of this device from the log folder and deletes each once it was sent.
uint8_t SendLogFiles(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link) {
    Show(job, CollectMessage::SendingLogs);
    if (job.logFolder.empty())
        return kResultOk;
    // Matches the names ReadLogFiles gives: digits, underscore, log number, ".mlg". The size test
    // asks for at least one character between prefix and ending.
    const std::string prefix = SerialDigits(job) + "_";
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // The names are gathered before anything is sent, since files are deleted later and the folder
    // must not change while it is being listed. If the folder cannot be read, the list stays empty
    // and the result is kResultOk.
    for (const auto& entry : std::filesystem::directory_iterator(job.logFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && name.size() > prefix.size() + 4 && name.rfind(prefix, 0) == 0 &&
            name.substr(name.size() - 4) == ".mlg")
            files.push_back(entry.path());
    }
    // A directory is listed in no fixed order. The paths are sorted as text, so "_100.mlg" goes
    // before "_99.mlg".
    std::sort(files.begin(), files.end());
    const std::string saved = job.fileName;
    uint8_t result = kResultOk;
    for (const auto& path : files) {
        job.fileName = path.string();
        job.listNumber = kListLog;
        job.expectedLength = kLengthUnknown;
        uint8_t status = kStatusNoAnswer;
        result = DdcmpWriteData(port, job, link, status);
        if (result == kResultOk && status == kStatusAccepted) {
            Show(job, CollectMessage::SendingLog);
            result = DdcmpSendFileBlocks(port, job, link, status);
        }
        if (result != kResultOk || status != kStatusAccepted) {
            Show(job, CollectMessage::LogSendError);
            break;
        }
        // Reached only after the other side has acknowledged the last block, so a log that did not
        // get through stays in the folder for a later run.
        std::filesystem::remove(path, error);
    }
    // The loop used the job's file name for the logs. It is put back on the failure path too, as
    // the loop is left by break, not by return.
    job.fileName = saved;
    return result;
}

// Reads the device's log files into the work folder, one Read Data of list 4 each, until the
// device refuses.
uint8_t ReadLogFiles(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link) {
    // Each log passes through the job's temporary file, which is emptied for every round. Data
    // already in that file is lost, so the caller must save it first, as DdcmpMasterConnection
    // does.
    Show(job, CollectMessage::ReadingLogs);
    const std::filesystem::path folder =
        job.workFolder.empty() ? std::filesystem::path(".") : std::filesystem::path(job.workFolder);
    for (;;) {
        job.listNumber = kListLog;
        RestartReceived(job);
        uint8_t status = kStatusNoAnswer;
        uint8_t r = DdcmpReadData(port, job, link, status);
        if (r != kResultOk)
            return r;
        if (status == kStatusRefused)
            return kResultOk;
        if (status == kStatusNoAnswer)
            return kResultError;
        // Cleared so that a log too short to reach bytes 45 and 46 does not take over the number
        // of the one before it.
        job.logNumber = 0;
        r = DdcmpReceiveBlocks(port, job, link, status);
        if (r != kResultOk || status != kStatusAccepted) {
            Show(job, CollectMessage::LogReadError);
            return r != kResultOk ? r : kResultError;
        }
        Show(job, CollectMessage::ReadingLog, {int64_t{job.logNumber}});
        // The longest name is 24 digits, an underscore, 5 digits and ".mlg": 34 characters and the
        // terminator.
        char name[64];
        std::snprintf(name, sizeof name, "%s_%02d.mlg", SerialDigits(job).c_str(), job.logNumber);
        std::FILE* out = OpenPrivate((folder / name).string(), false);
        bool copied = out != nullptr;
        if (out) {
            std::fflush(job.tempFile);
            std::rewind(job.tempFile);
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, job.tempFile)) > 0)
                copied = copied && std::fwrite(buffer, 1, n, out) == n;
            // The close must run even when a write has failed, so it stands first in the
            // condition. Its result counts, because the last buffered bytes are written only then.
            copied = std::fclose(out) == 0 && copied;
        }
        if (!copied) {
            Show(job, CollectMessage::LogReadError);
            return kCollectTempFileError;
        }
    }
}

} // namespace

// Makes up to three attempts at the whole connection. A missing answer, or a peer that started
// again, leads to a new attempt from the link start; errors, refusals and a stop return at once.
// Kinds without a master side return kResultError before anything is sent.
uint8_t DdcmpMasterConnection(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link) {
    bool reading = false;
    uint8_t list = kListAudit;
    switch (job.kind) {
    case kKindCollect:
    case kKindCollectWithLogs:
        reading = true;
        break;
    case kKindCollectToFile:
        reading = true;
        list = kListFile;
        break;
    case kKindSendFile:
    case kKindSendFile2:
        break;
    default:
        return kResultError;
    }
    for (int attempt = 0; attempt < kMasterAttempts; ++attempt) {
        if (DdcmpStopRequested(job))
            return kResultStopped;
        uint8_t r = DdcmpLinkStart(port, job, link);
        if (r == kResultStopped || r == kResultOutOfMemory)
            return r;
        if (r != kResultOk)
            continue;
        // Both sides begin counting messages at 1 after a start; DdcmpDeviceConnection sets the
        // same values once it has answered. Numbers left from an earlier attempt would make the
        // device refuse the first request.
        link.R = 1;
        link.N = 1;
        uint8_t status = kStatusNoAnswer;
        r = DdcmpWhoAreYou(port, job, link, status);
        if (r != kResultOk)
            return r;
        if (status == kStatusNoAnswer)
            continue;
        if (status == kStatusRefused) {
            // The link is up although the device refused us, so it is ended properly with Finis.
            // Whether Finis got through does not matter, except that a stop goes before the
            // refusal.
            r = DdcmpFinis(port, job, link, status);
            return r == kResultStopped ? r : kCollectRefused;
        }
        if (reading) {
            // Each attempt reads from the beginning. Without this, data from an attempt that broke
            // off would stand in the file twice.
            RestartReceived(job);
            job.listNumber = list;
            r = ReadSequence(port, job, link, status);
            if (r != kResultOk)
                return r;
            if (status != kStatusAccepted)
                continue;
            if (job.kind == kKindCollectWithLogs) {
                const uint32_t received = job.bytesReceived;
                // Only a stop is passed on from the two log steps. Any other failure in them has
                // been shown to the host and does not cost the audit data already read.
                if ((r = SendLogFiles(port, job, link)) == kResultStopped)
                    return r;
                // The log files go through the temporary file too: keep the audit data apart.
                std::string audit;
                if (job.tempFile) {
                    std::fflush(job.tempFile);
                    std::rewind(job.tempFile);
                    char buffer[4096];
                    size_t n = 0;
                    while ((n = std::fread(buffer, 1, sizeof buffer, job.tempFile)) > 0)
                        audit.append(buffer, n);
                }
                if ((r = ReadLogFiles(port, job, link)) == kResultStopped)
                    return r;
                // Puts the audit data back as if the logs had never passed through: file contents,
                // byte count and list number. DdcmpCollect then copies the file and uses the count
                // to tell whether data came at all.
                RestartReceived(job);
                if (job.tempFile)
                    std::fwrite(audit.data(), 1, audit.size(), job.tempFile);
                job.bytesReceived = received;
                job.listNumber = list;
            }
        } else {
            // A list number chosen by the caller is kept; 0 means none was chosen.
            if (job.listNumber == 0)
                job.listNumber = kListFile;
            job.expectedLength = kLengthUnknown;
            r = DdcmpWriteData(port, job, link, status);
            if (r != kResultOk)
                return r;
            if (status == kStatusNoAnswer)
                continue;
            if (status == kStatusRefused) {
                r = DdcmpFinis(port, job, link, status);
                return r == kResultStopped ? r : kResultError;
            }
            r = DdcmpSendFileBlocks(port, job, link, status);
            if (r != kResultOk)
                return r;
            // The next attempt sends the file from its first block again, since
            // DdcmpSendFileBlocks opens it anew.
            if (status != kStatusAccepted)
                continue;
        }
        r = DdcmpFinis(port, job, link, status);
        if (r != kResultOk)
            return r;
        // An unconfirmed end counts as a failed attempt even though the data went through, so the
        // whole transfer is repeated.
        if (status != kStatusAccepted)
            continue;
        ++job.connectionCounter;
        return kResultOk;
    }
    return kResultNoLink;
}

// Waits for the master's start, answers it and then serves one request at a time until Finis. What
// it will give or take depends on the job's kind and role. N and R must follow the master's
// numbering: each request passes TakeRequest before it is acted on.
uint8_t DdcmpDeviceConnection(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    // Shows the latest frame, and sending a reply receives new ones into the same buffer. The
    // branches below therefore read list, length and codes before they call SendReply.
    const uint8_t* f = link.receiveBuffer.data();
    link.state = 4;
    auto sendStack = [&] {
        uint8_t msg[8];
        DdcmpBuildStack(msg, job.crcMode, 0, 0, 1);
        ComWrite(port, msg, sizeof msg);
        DdcmpDump(kDumpTransmit, msg, sizeof msg);
    };
    // As device only, it listens five times for 2 s. In the double role it listens once, and
    // without a start the collection ends with kResultNoLink before the master part begins.
    const int tries = job.role == kRoleDeviceThenMaster ? 1 : kDeviceStartTries;
    bool started = false;
    for (int t = 1; t <= tries && !started; ++t) {
        if (DdcmpStopRequested(job))
            return kResultStopped;
        Show(job, CollectMessage::InitTry, {int64_t{t}});
        DdcmpStepProgress(job, 1);
        const uint8_t r =
            DdcmpReceiveFrame(port, link.receiveBuffer.data(), kStartListenMs, kInterByteMs, job.crcMode, 1);
        started = r == kReceiveFrame && DdcmpIsStart(f);
    }
    if (!started)
        return kResultNoLink;
    sendStack();
    link.R = 1;
    link.N = 1;
    uint8_t expectedBlock = 1;
    int silent = 0;
    for (;;) {
        if (DdcmpStopRequested(job))
            return kResultStopped;
        const uint8_t r = Receive(port, job, link, kDeviceFrameWaitMs);
        if (r != kReceiveFrame) {
            if (r == kReceiveTimeout)
                DdcmpDump(2, reinterpret_cast<const uint8_t*>("tout error\n"), 0);
            else
                DdcmpSendNak(port, job, link, 2);
            // Time-outs and damaged frames count together, and any good frame sets the count back
            // to 0.
            if (++silent >= kDeviceSilentWaits)
                return kResultError;
            continue;
        }
        silent = 0;
        uint8_t status = kStatusNoAnswer;
        uint8_t result = kResultOk;
        // The master may start again in the middle of a connection. The answer and all numbering
        // begin afresh, or its next request, numbered 1, would be refused.
        if (DdcmpIsStart(f)) {
            sendStack();
            job.connectionCounter = 0;
            link.R = 1;
            link.N = 1;
            expectedBlock = 1;
            if (job.kind == kKindCollect)
                RestartReceived(job);
            job.bytesReceived = 0;
        } else if (DdcmpIsWhoAreYou(f)) {
            if (!TakeRequest(port, job, link))
                continue;
            const uint8_t* p = f + kDdcmpHeaderSize;
            // A request with fewer than 16 payload bytes is treated like one with wrong codes, and
            // the count is tested first so that the codes are not read from an older frame's
            // remains. The refusal sends zeros in place of the codes and ends the connection.
            if (job.checkCodes && (DdcmpDataCount(f) < 16 || Get16(p + 3) != job.securityCode ||
                                   Get16(p + 5) != job.passCode)) {
                Show(job, CollectMessage::Refused);
                result = SendReply(port, job, link,
                                   DdcmpBuildWhoAreYouReply(DdcmpRequestPayload(link), job.crcMode, 0, 0, 0,
                                                            job.serialNumber, 0, 0, 0, 0),
                                   status);
                return result == kResultStopped ? result : kCollectRefused;
            }
            Show(job, CollectMessage::Accepted);
            uint8_t serial[8];
            // In the double role the unit is given a fixed serial number instead of the job's.
            // Exactly 8 characters are copied, without a terminator, since the field is 8 raw
            // bytes.
            if (job.role == kRoleDeviceThenMaster)
                std::memcpy(serial, "KVCONF00", 8);
            else
                std::memcpy(serial, job.serialNumber, 8);
            result = SendReply(port, job, link,
                               DdcmpBuildWhoAreYouReply(DdcmpRequestPayload(link), job.crcMode, 1,
                                                        job.securityCode, job.passCode, serial, job.sw,
                                                        job.manuf, 0, 0),
                               status);
        } else if (DdcmpIsReadData(f)) {
            if (!TakeRequest(port, job, link))
                continue;
            Show(job, CollectMessage::ReadData);
            const bool sends =
                job.kind == kKindSendFile || job.kind == kKindSendFile2 || job.kind == kKindSendMemory;
            // The double role refuses reads and writes alike; its data moves later, when it acts
            // as master. The count of at least 4 makes sure that the list number, payload byte 3,
            // was really sent.
            const bool accepted = job.role != kRoleDeviceThenMaster && sends && DdcmpDataCount(f) >= 4 &&
                                  f[kDdcmpHeaderSize + 3] == kListFile;
            Show(job, accepted ? CollectMessage::Accepted : CollectMessage::Refused);
            result = SendReply(port, job, link,
                               DdcmpBuildReadDataReply(DdcmpRequestPayload(link), job.crcMode,
                                                       accepted ? 1 : 0, kListFile, 0, kLengthUnknown),
                               status);
            // The blocks may follow only when the master has acknowledged the accepting reply. If
            // it has not, the loop goes back to listening.
            if (result == kResultOk && accepted && status == kStatusAccepted) {
                job.listNumber = kListFile;
                if (job.kind == kKindSendMemory) {
                    const auto* text = reinterpret_cast<const uint8_t*>(job.memoryText.data());
                    // The text goes out as a single block marked as the last, so it must fit the
                    // send buffer together with kBlockOverhead; a longer text is not sent.
                    if (FrameBlock(job, link, 1, text, job.memoryText.size(), true))
                        result = SendUntilAcked(port, job, link, kBlockWaitMs, 1, status);
                } else {
                    result = DdcmpSendFileBlocks(port, job, link, status);
                }
            }
        } else if (DdcmpIsWriteData(f)) {
            if (!TakeRequest(port, job, link))
                continue;
            Show(job, CollectMessage::WriteData);
            const uint8_t* p = f + kDdcmpHeaderSize;
            // A request too short to hold list and length gives list 0, which neither kind
            // accepts, so it is refused without a case of its own.
            const uint8_t list = DdcmpDataCount(f) >= 6 ? p[3] : 0;
            job.expectedLength = DdcmpDataCount(f) >= 6 ? Get16(p + 4) : 0;
            const bool accepted =
                job.role != kRoleDeviceThenMaster && ((job.kind == kKindCollect && list == kListAudit) ||
                                                      (job.kind == kKindCollectToFile && list == kListFile));
            Show(job, accepted ? CollectMessage::Accepted : CollectMessage::Refused);
            if (accepted) {
                job.listNumber = list;
                // Block numbers begin at 1 for each accepted transfer, independently of the
                // message numbers, which run on.
                expectedBlock = 1;
            }
            result = SendReply(
                port, job, link,
                DdcmpBuildWriteDataReply(DdcmpRequestPayload(link), job.crcMode, accepted ? 1 : 0), status);
        } else if (DdcmpIsDataBlock(f)) {
            StoreDeviceBlock(port, job, link, expectedBlock);
        } else if (DdcmpIsFinis(f)) {
            // Finis must carry the exact next numbers. Otherwise a message was missed, and a NAK
            // keeps the connection open instead of ending it with data lacking.
            if (f[3] == link.N && f[4] == link.R) {
                DdcmpSendAck(port, job, link);
                ++job.connectionCounter;
                return kResultOk;
            }
            DdcmpSendNak(port, job, link, 0);
        }
        if (result != kResultOk)
            return result;
    }
}

// --- The collection -----------------------------------------------------------------------------

namespace {

uint8_t RunRole(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link) {
    switch (job.role) {
    case kRoleMaster:
        return DdcmpMasterConnection(port, job, link);
    case kRoleDevice:
        return DdcmpDeviceConnection(port, job, link);
    case kRoleDeviceThenMaster: {
        const uint8_t r = DdcmpDeviceConnection(port, job, link);
        if (r != kResultOk)
            return r;
        // Gives the other side time to change from master to device before our start message goes
        // out.
        TimeSleep(kRoleSwitchMs);
        // The master part uses its own codes, packed in one value with the security code in the
        // upper half: 0x12345678 gives 0x1234 and the pass code 0x5678.
        job.securityCode = static_cast<uint16_t>(job.masterCodes >> 16);
        job.passCode = static_cast<uint16_t>(job.masterCodes & 0xFFFF);
        return DdcmpMasterConnection(port, job, link);
    }
    default:
        return kResultError;
    }
}

// A new, private temporary file "DdcmpTmp-XXXXXX.txt" in the folder; empty path on failure.
std::string CreateTempFile(const std::string& folder) {
    std::error_code error;
    std::filesystem::path dir =
        folder.empty() ? std::filesystem::temp_directory_path(error) : std::filesystem::path(folder);
    if (error)
        dir = ".";
    std::string pattern = (dir / "DdcmpTmp-XXXXXX.txt").string();
    // The 4 is the length of ".txt", which must stay behind the six X. The call creates the file
    // and writes the real name into the pattern. The file is left in place after closing so that
    // the name stays taken until DdcmpCollect opens it.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

bool CopyToOutput(DdcmpCollectJob& job, bool first) {
    // Only the first file of a run may replace the old output. With overwrite 1 and three files,
    // the first empties it and the other two are appended; with another value all three are
    // appended. Each is followed by CR LF.
    std::FILE* out = OpenPrivate(job.outputFileName, !(first && job.overwrite == 1));
    if (!out)
        return false;
    bool ok = true;
    std::fflush(job.tempFile);
    std::rewind(job.tempFile);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, job.tempFile)) > 0)
        ok = ok && std::fwrite(buffer, 1, n, out) == n;
    ok = ok && std::fputs("\r\n", out) >= 0;
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

} // namespace

uint8_t DdcmpCollect(DdcmpCollectJob& job) {
    job.connectionCounter = 0;
    if (job.baud == 0)
        job.baud = 2400;
    const uint8_t port = ComOpen(job.portName, static_cast<uint16_t>(kDdcmpFrameBufferSize),
                                 static_cast<uint16_t>(kDdcmpFrameBufferSize));
    if (port == 0)
        return kCollectPortNotOpened;
    if (!ComConfigure(port, job.baud, 'N', 8, 1, job.ctsFlag)) {
        ComClose(port);
        return kCollectPortNotConfigured;
    }
    // Clears input and output, so that bytes from before this run are not taken for an answer.
    ComPurge(port, 3);
    DdcmpLink link;
    if (!DdcmpLinkAllocate(link)) {
        ComClose(port);
        return kResultOutOfMemory;
    }
    if (job.dumpFlag == 1) {
        DdcmpDumpReset();
        DdcmpDumpOpen(job.dumpFileName.empty() ? "Dump.txt" : job.dumpFileName);
    }
    const std::string tempPath = CreateTempFile(job.tempFolder);
    uint8_t result = tempPath.empty() ? kCollectTempFileError : kResultOk;
    int file = 1;
    for (; result == kResultOk && file <= job.numberOfFiles; ++file) {
        if (DdcmpStopRequested(job)) {
            result = kResultStopped;
            break;
        }
        Show(job, CollectMessage::FileTransfer, {int64_t{file}});
        if (job.kind != kKindText) {
            // The same path serves every pass. Opening it empties it, and it must be readable too,
            // because CopyToOutput reads back what the connection wrote.
            job.tempFile = OpenPrivate(tempPath, false, true);
            if (!job.tempFile) {
                result = kCollectTempFileError;
                break;
            }
        }
        if (job.kind == kKindCollectToFile) {
            // For this kind fileName is where the received data goes, and it is emptied before the
            // connection starts. For the sending kinds the same field names the file that is read.
            job.outputFile = OpenPrivate(job.fileName, false);
            if (!job.outputFile) {
                result = kCollectFileError;
                break;
            }
        }
        job.bytesReceived = 0;
        result = RunRole(port, job, link);
        if (result != kResultOk)
            break;
        if ((job.kind == kKindCollect || job.kind == kKindCollectWithLogs)) {
            if (job.bytesReceived > 0) {
                if (!CopyToOutput(job, file == 1)) {
                    result = kCollectOutputFileError;
                    break;
                }
                Show(job, CollectMessage::FileRead, {int64_t{file}, int64_t{job.bytesReceived}});
            } else {
                Show(job, CollectMessage::AccessDenied);
                // No data is an error only when a single file was asked for. With several, it ends
                // the run early and the result stays kResultOk, even at the first file.
                if (job.numberOfFiles == 1)
                    result = kCollectAccessDenied;
                CloseFile(job.tempFile);
                CloseFile(job.outputFile);
                break;
            }
        }
        CloseFile(job.tempFile);
        CloseFile(job.outputFile);
    }
    if (result == kResultStopped)
        Show(job, CollectMessage::Stopped);
    else if (result != kResultOk)
        Show(job, CollectMessage::FileFailed, {int64_t{file}});
    if (job.dumpFlag == 1)
        DdcmpDumpClose();
    CloseFile(job.tempFile);
    CloseFile(job.outputFile);
    // The temporary file holds collected data, so it is removed on success and on failure alike.
    if (!tempPath.empty())
        ::unlink(tempPath.c_str());
    // Closing purges the line: let the last message (the ACK of Finis, say) leave it first.
    if (ComPort* rec = port >= 1 && port <= kComPortCount ? &ComPortTable[port - 1] : nullptr;
        rec && rec->handle)
        ::tcdrain(rec->handle->Handle());
    // An empty system queue does not yet mean that the last character has left the hardware, so a
    // short pause follows before the port closes.
    TimeSleep(kCloseDrainMs);
    // A failed close is reported only when nothing went wrong earlier; the first error tells more.
    if (!ComClose(port) && result == kResultOk)
        result = kCollectPortNotClosed;
    return result;
}

// --- Image download and the unit's commands C1 and D6 ------------------------------------------

uint8_t DdcmpDownloadImage(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    // Needs a link that is already up: it neither starts nor ends one. The image is read
    // completely and checked before the first block is sent, so a damaged file leaves the unit
    // untouched.
    status = kStatusNoAnswer;
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    CSRecordReader reader;
    if (!reader.Open(job.fileName))
        return kCollectImageError;
    uint8_t record[256];
    uint32_t address = 0;
    uint16_t length = sizeof record;
    int type = kSRecordNone;
    if (!reader.ReadRecord(address, record, length, type, 1))
        return kCollectImageError;
    // The first record's bytes become the header block, whatever type the record has; the loop
    // after it looks only at data records.
    std::vector<uint8_t> header = {'H', 'D', 'R', 'S', '*'};
    header.insert(header.end(), record, record + length);

    // The data records, contiguous runs joined; a record that is no S-record spoils the image.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> runs;
    for (;;) {
        length = sizeof record;
        if (!reader.ReadRecord(address, record, length, type, 1)) {
            if (reader.AtEnd())
                break;
            return kCollectImageError;
        }
        if (type != kSRecordData || length == 0)
            continue;
        // A record is joined when it starts where the run ends: 32 bytes at 0x1000 are followed by
        // one at 0x1020. One at 0x1040 instead leaves a gap and opens a new run, since a block
        // carries a single address for all its bytes.
        if (runs.empty() || runs.back().first + runs.back().second.size() != address)
            runs.emplace_back(address, std::vector<uint8_t>());
        runs.back().second.insert(runs.back().second.end(), record, record + length);
    }
    if (job.db <= kImageOverhead)
        return kCollectImageError;
    // With job.db at 256 a block takes 227 image bytes, so a run of 500 becomes blocks of 227, 227
    // and 46. With 9 bytes for "CODE*" and the address and 12 of block overhead, the largest frame
    // is 248, within the 256.
    const size_t capacity =
        std::min<size_t>(job.db - kImageOverhead, link.sendBuffer.size() - kImageOverhead);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
    for (const auto& run : runs)
        for (size_t pos = 0; pos < run.second.size(); pos += capacity) {
            const size_t n = std::min(capacity, run.second.size() - pos);
            blocks.emplace_back(run.first + static_cast<uint32_t>(pos),
                                std::vector<uint8_t>(run.second.begin() + static_cast<long>(pos),
                                                     run.second.begin() + static_cast<long>(pos + n)));
        }

    const uint32_t waitMs = BlockAckWaitMs(job);
    if (header.size() + kBlockOverhead > link.sendBuffer.size())
        return kCollectImageError;
    // The header is itself the last block when the image has no data.
    FrameBlock(job, link, 1, header.data(), header.size(), blocks.empty());
    uint8_t r = SendUntilAcked(port, job, link, waitMs, 0, status);
    if (r != kResultOk || status != kStatusAccepted)
        return r;
    DdcmpStepProgress(job, 1024);
    uint8_t number = 2;
    for (size_t i = 0; i < blocks.size(); ++i, ++number) {
        std::vector<uint8_t> data = {'C', 'O', 'D', 'E', '*'};
        const uint32_t a = blocks[i].first;
        // The address goes out high byte first: 0x00012000 is sent as 00 01 20 00.
        data.insert(data.end(), {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)});
        data.insert(data.end(), blocks[i].second.begin(), blocks[i].second.end());
        FrameBlock(job, link, number, data.data(), data.size(), i + 1 == blocks.size());
        r = SendUntilAcked(port, job, link, waitMs, 0, status);
        if (r != kResultOk || status != kStatusAccepted)
            return r;
        DdcmpStepProgress(job, static_cast<int>(2 * blocks[i].second.size()));
    }
    return kResultOk;
}

// Needs a running link, like the other unit commands. Unlike StatusExchange it shows the host
// nothing, so the caller must report the status itself.
uint8_t CmdC1(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t byte, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (DdcmpStopRequested(job))
        return kResultStopped;
    DdcmpFrameRequest(job, link, DdcmpBuildCmdC1(DdcmpRequestPayload(link), job.crcMode, byte));
    ExchangePlan plan = RequestPlan(job, DdcmpIsCmdC1Reply, kC1LaterWaitMs);
    plan.use = [&](const uint8_t* f) {
        status = f[10];
        return ReplyUse::Done;
    };
    return DdcmpEndOfExchange(DdcmpExchange(port, job, link, plan), status);
}

// One request can bring several replies. Each accepted one is added to job.d6Records until a reply
// carries flag B. The list is not cleared first, so records of an earlier call stay in front of
// the new ones.
uint8_t CmdD6(uint8_t port, DdcmpCollectJob& job, DdcmpLink& link, uint8_t& status) {
    if (!DdcmpLinkReady(link))
        return kResultOutOfMemory;
    if (DdcmpStopRequested(job))
        return kResultStopped;
    DdcmpFrameRequest(job, link, DdcmpBuildCmdD6(DdcmpRequestPayload(link), job.crcMode, 0xFFFF));
    DdcmpShowStatus(job, LinkMessage::ReadingData);
    ExchangePlan plan = RequestPlan(job, DdcmpIsCmdD6Reply, kLaterWaitMs);
    plan.use = [&](const uint8_t* f) {
        status = f[10];
        if (status != kStatusAccepted)
            return ReplyUse::Done;
        try {
            D6Record record;
            // Three payload bytes, the last of them the status, come before the data at f[11]. A
            // count of 603 gives length 600, of which the first 512 bytes are kept, so length may
            // be greater than data.size().
            record.length = DdcmpDataCount(f) - 3u;
            // The record holds at most 512 bytes of a reply; the length says what it carried.
            record.data.assign(f + 11, f + 11 + std::min<size_t>(record.length, kD6RecordSize));
            job.d6Records.push_back(std::move(record));
        } catch (const std::bad_alloc&) {
            // Running out of memory is turned into an abort here, so that no exception passes
            // through the exchange. DdcmpEndOfExchange is given kResultOutOfMemory for this case.
            return ReplyUse::Abort;
        }
        return DdcmpFlagB(f) ? ReplyUse::Done : ReplyUse::More;
    };
    return DdcmpEndOfExchange(DdcmpExchange(port, job, link, plan), status, kResultOutOfMemory);
}

} // namespace kestrix::link
