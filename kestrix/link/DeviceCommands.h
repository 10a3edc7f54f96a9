#pragma once
// The programmer unit's own commands, each one transaction over an established link: request,
// the unit's acknowledgement, its reply with a status byte, the computer's ACK. Every command
// takes (port, job, link) first and returns a result code: 0 the exchange ended (see the status:
// 1 accepted, 0 refused, 2 no answer where so noted), 1 stopped, 9 no answer where so noted,
// 5 when the link's buffers were never allocated.
#include "kestrix/link/DdcmpLink.h"

#include <cstdint>

namespace kestrix::link {

// Medium kind: no answer gives result 9.
uint8_t CmdD0(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t& kind);
// Presents a key code / writes a new key code. No answer: result 9.
uint8_t CmdD1(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t byte1, uint8_t byte2, uint8_t byte3,
              uint16_t firstWord, uint16_t secondWord, uint8_t& status);
uint8_t CmdD9(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t byte1, uint8_t byte2, uint8_t byte3,
              uint16_t firstWord, uint16_t secondWord, uint8_t& status);
// Reads `length` bytes into destination (which holds at least that many). No answer: status 2.
uint8_t CmdReadMemory(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, uint16_t length,
                      uint8_t* destination, uint8_t& status);
uint8_t CmdReadMemoryD4(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, uint16_t length,
                        uint8_t* destination, uint8_t& status);
// Writes in chunks of at most DB - 24 bytes; flag B goes on every chunk. No answer: status 2.
uint8_t CmdWriteMemory(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, const uint8_t* data,
                       uint16_t length, uint8_t flagB, uint8_t& status);
uint8_t CmdFillMemory(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint32_t address, uint16_t length,
                      uint8_t fill, uint8_t& status);
// Identification: at most `length` bytes into destination; length becomes the number copied.
uint8_t CmdReadIdent(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t selector, uint16_t& length,
                     uint8_t* destination, uint8_t& status);
uint8_t CmdDB(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t byte1, uint8_t byte2);
uint8_t CmdDC(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t& first, uint8_t& second);
// Card sector trailer and sector login; keys are 6 bytes, access bytes 4.
uint8_t CmdWriteTrailer(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t block,
                        uint8_t keyASelector, uint8_t keyBSelector, const uint8_t* keyA, const uint8_t* keyB,
                        const uint8_t* access);
// A refused login is an answer (the key does not open the sector), not shown as a rejection: the
// caller, which may try another key, tells a sector that none opens.
uint8_t CmdLoginSector(uint8_t port, DdcmpJob& job, DdcmpLink& link, uint8_t& status, uint8_t block,
                       uint8_t keyType, uint8_t keySelector, const uint8_t* key);

} // namespace kestrix::link
