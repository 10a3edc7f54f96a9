#pragma once
// Traffic dump: a hexadecimal copy of every byte sent and received, for diagnosis. One dump per
// program. Lines break only where the direction changes ("Tx " / "Rx "), text lines start with
// "DBG ". PINs, passwords, access codes, sector keys and the link's security and pass codes never
// reach the file: their bytes (and the CRC that would give them away) are written as "**".
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrix::link {

constexpr int kDumpTransmit = 0;
constexpr int kDumpReceive = 1;

// Opens (truncating) the dump file, owner-only; closes one that was open. False when it cannot.
// The file's first bytes are labelled with their direction, whatever an earlier file ended with.
bool DdcmpDumpOpen(const std::string& path);
// Flushes the line buffer and closes the file.
void DdcmpDumpClose();
bool DdcmpDumpIsOpen();

// Direction 0: bytes sent (a whole message); 1: bytes received; any other value: `data` is a
// zero-terminated text written as a line. Does nothing while no dump file is open.
void DdcmpDump(int direction, const uint8_t* data, size_t length);
// One byte, masked when `secret` holds (the receiver knows where secrets lie in a frame).
void DdcmpDumpByte(int direction, uint8_t byte, bool secret);
// Empties the line buffer.
void DdcmpDumpReset();
// Writes out what the line buffer holds.
void DdcmpDumpFlush();
// Why the dump file last opened could not be opened or written (the first error met since it was
// opened: a full disk...); 0 when all of it is on the file so far.
int DdcmpDumpError();

// Whether byte `index` of a whole message (header, payload, CRC) carries a secret or a CRC over
// one: the codes of Who Are You and its reply, the codes of D1 and D9, the keys of DD and DE.
bool DdcmpIsSecretByte(const uint8_t* message, size_t length, size_t index);

} // namespace kestrix::link
