/*
 * Stores the inputs of one device operation and hands back what the worker left. The key, credit
 * and range setters each replace their group of fields whole, taking the values as given. Only the
 * identification text is cut to fit.
 */
#include "kestrix/operations/TransferData.h"

#include <algorithm>
#include <cstring>

namespace kestrix::operations {

// The configuration is kept as a bare pointer and not freed here, so it must outlive its use.
TransferData::TransferData(std::string portName, CMemVarList* configuration, int32_t count)
    : m_portName(std::move(portName)), m_configuration(configuration), m_count(count) {}

void TransferData::SetKeyData(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint16_t word1, uint16_t word2) {
    m_password[0] = byte0;
    m_password[1] = byte1;
    m_password[2] = byte2;
    m_keyWord1 = word1;
    m_keyWord2 = word2;
}

void TransferData::SetCreditData(uint16_t amount, uint16_t target, int32_t currencyFlag) {
    m_creditAmount = amount;
    m_creditTarget = target;
    m_currencyFlag = currencyFlag;
}

void TransferData::SetReadRange(uint16_t count, uint16_t first) {
    m_readCount = count;
    m_readFirst = first;
}

// Answers 0 until the worker has set a device type.
int TransferData::IsCard() const {
    return m_deviceType == 32 || m_deviceType == 64 || m_deviceType == 128 ? 1 : 0;
}

uint16_t TransferData::GetCreditAmount(int32_t* currencyFlag) const {
    if (currencyFlag)
        *currencyFlag = m_currencyFlag;
    return m_creditAmount;
}

std::string TransferData::GetIdentification() const {
    return std::string(m_identification, strnlen(m_identification, IdentificationSize));
}

// Clearing first removes the tail of a longer earlier text and keeps the last byte zero: of 200
// bytes, 127 are kept.
void TransferData::SetIdentification(const uint8_t* bytes, size_t length) {
    std::memset(m_identification, 0, IdentificationSize);
    const size_t n = std::min(length, IdentificationSize - 1);
    if (n)
        std::memcpy(m_identification, bytes, n);
}

} // namespace kestrix::operations
