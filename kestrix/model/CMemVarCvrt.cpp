/*
 * Packs the variables of a list into one block of key memory and reads them back, passing
 * encrypted bytes through the TEA cipher in blocks of eight. VarsToMem does the packing for
 * VarsToMemCard and AllVarsToMem; MemToVars goes the other way, deciphering the whole window
 * before it reads a value. Encrypted bytes are collected by QueueEncrypted and processed by
 * EncryptBatch, which share the pending block, its positions and its count. Each conversion must
 * reset the count and the partial flag first and flush the last block at the end. Failures leave
 * their reason in m_lastError in most cases.
 */
#include "kestrix/model/CMemVarCvrt.h"

#include <algorithm>

namespace kestrix {

CMemVarCvrt::CMemVarCvrt(const TeaKey& key) : m_key(key) {}

// Bits are only set, not cleared, so the field must be zero beforehand; in return, neighbours
// sharing a byte survive. Value 5 with bit offset 2 and width 3 sets 0x20 and 0x08, giving 0x28.
void CMemVarCvrt::PackNumeric(std::span<uint8_t> image, int64_t position, const CMemVar& var) {
    const uint32_t value = var.GetMemValue();
    const int width = var.GetBitWidth();
    // Bit i of the field (0 = most significant) sits bit offset + i bits below the most
    // significant bit of the variable's first byte.
    for (int i = 0; i < width; ++i) {
        const int valueBit = width - 1 - i;
        // Bits above the 32 of the value are left zero in wider fields; shifting by 32 or more
        // would be undefined.
        if (valueBit >= 32 || ((value >> valueBit) & 1u) == 0)
            continue;
        const int at = var.GetBitOffset() + i;
        image[static_cast<size_t>(position + at / 8)] |= static_cast<uint8_t>(0x80u >> (at % 8));
    }
}

void CMemVarCvrt::PackText(std::span<uint8_t> image, int64_t position, const CMemVar& var) {
    const std::string text = var.GetString(0, false);
    const size_t size = static_cast<size_t>(var.GetByteSize());
    // Longer text is cut to the field and shorter text is padded with zeros. Text that fills the
    // field has no terminating zero.
    const size_t chars = std::min<size_t>({text.size(), size, 255});
    for (size_t k = 0; k < size; ++k)
        image[static_cast<size_t>(position) + k] = k < chars ? static_cast<uint8_t>(text[k]) : 0;
}

std::optional<MemImage> CMemVarCvrt::VarsToMem(const CMemVarList& list, uint16_t firstId, uint16_t lastId) {
    m_lastError.clear();
    size_t firstIndex = 0, lastIndex = 0;
    const CMemVar* first = FindMemVarById(list, firstId, &firstIndex);
    const CMemVar* last = FindMemVarById(list, lastId, &lastIndex);
    if (!first || !last) {
        m_lastError = "variable not in the list";
        return std::nullopt;
    }
    const int64_t start = first->GetOffset();
    // Widened to 64 bits so that an offset near the top of the 32-bit range cannot wrap.
    const int64_t end = int64_t{last->GetOffset()} + last->GetByteSize();
    if (end < start) {
        m_lastError = "the last variable lies before the first";
        return std::nullopt;
    }
    if (end - start > MaxImageSize) {
        m_lastError = "the memory image would be too large";
        return std::nullopt;
    }
    MemImage image;
    image.offset = first->GetOffset();
    // Gaps between variables and the places of variables not present stay zero, and PackNumeric
    // depends on the cleared bytes.
    image.bytes.assign(static_cast<size_t>(end - start), 0);
    const std::span<uint8_t> bytes(image.bytes);
    m_count = 0;
    m_partialBatch = false;
    for (size_t i = firstIndex; i <= lastIndex && i < list.GetSize(); ++i) {
        const CMemVar& var = *list.GetAt(i);
        if (!var.IsPresent())
            continue;
        const int64_t position = int64_t{var.GetOffset()} - start;
        const int size = var.GetByteSize();
        // The range is chosen by list position but the image is sized by offsets, so a variable
        // between the two ends can still lie outside.
        if (position < 0 || position + size > static_cast<int64_t>(bytes.size())) {
            m_lastError = "variable " + var.GetName() + " lies outside the memory image";
            return std::nullopt;
        }
        if (var.IsNumeric())
            PackNumeric(bytes, position, var);
        else
            PackText(bytes, position, var);
        // Queued after packing, because QueueEncrypted takes a copy of the byte as it stands.
        if (var.IsEncrypted())
            for (int k = 0; k < size; ++k)
                QueueEncrypted(bytes, static_cast<int32_t>(position + k), Direction::Encipher);
    }
    // A full block is otherwise processed only when a further byte arrives, so the last one is
    // still waiting here.
    EncryptBatch(bytes, Direction::Encipher);
    if (m_partialBatch) {
        m_lastError = "encrypted bytes do not fill whole blocks of eight";
        return std::nullopt;
    }
    return image;
}

std::optional<MemImage> CMemVarCvrt::VarsToMemCard(const CMemVarList& list, uint16_t firstId, uint16_t lastId,
                                                   std::span<const uint8_t> sectorTable, uint32_t& address) {
    std::optional<MemImage> image = VarsToMem(list, firstId, lastId);
    if (!image)
        return image;
    const uint32_t offset = image->offset;
    // Offsets below 32 are refused first, since the unsigned subtraction would wrap.
    if (offset < 32 || (offset - 32) / 48 >= sectorTable.size()) {
        m_lastError = "the image does not start in a card sector";
        return std::nullopt;
    }
    // Each table entry covers 48 bytes, three blocks of 16. Offset 100 uses entry 1; if that holds
    // sector 5, the block is 4 % 3 + 4 * 5 = 21 and the address 0x15000004.
    const uint32_t sector = sectorTable[(offset - 32) / 48];
    const uint32_t block = ((offset - 32) / 16) % 3 + 4 * sector;
    address = (block << 24) | (offset & 0xFu);
    return image;
}

std::optional<MemImage> CMemVarCvrt::AllVarsToMem(const CMemVarList& list) {
    if (list.IsEmpty()) {
        m_lastError = "empty list";
        return std::nullopt;
    }
    size_t index = 0;
    // Without a checksum group the image starts at the first variable of the list.
    const CMemVar* first = FindNextGroupStart(list, index, GroupKind::ChecksumGroup);
    if (!first)
        first = list.GetAt(0);
    return VarsToMem(list, first->GetId(), list.GetAt(list.GetSize() - 1)->GetId());
}

namespace {
bool InsideWindow(const CMemVar& var, uint32_t baseOffset, size_t size) {
    // Signed 64-bit arithmetic makes a variable below the base come out negative: offset 98 with
    // base 100 gives -2.
    const int64_t position = int64_t{var.GetOffset()} - baseOffset;
    return position >= 0 && position + var.GetByteSize() <= static_cast<int64_t>(size);
}

// The bits of a numeric variable's field, most significant first, from its first byte on.
uint32_t UnpackField(std::span<const uint8_t> field, const CMemVar& var) {
    uint64_t raw = 0;
    const int width = var.GetBitWidth();
    // Reverses PackNumeric: byte 0x28 with bit offset 2 and width 3 gives 5.
    for (int i = 0; i < width; ++i) {
        const int at = var.GetBitOffset() + i;
        const unsigned bit = (field[static_cast<size_t>(at / 8)] >> (7 - at % 8)) & 1u;
        raw = (raw << 1) | bit;
    }
    return static_cast<uint32_t>(raw & var.GetWidthMask());
}
} // namespace

// On success the caller's image holds the deciphered bytes, so passing it in again would decipher
// it twice. Variables outside the window keep their values and do not make the call fail.
int CMemVarCvrt::MemToVars(CMemVarList& list, std::span<uint8_t> image, uint32_t baseOffset) {
    m_lastError.clear();
    // Decipher a copy first, so that a window that cannot be deciphered leaves image and
    // variables as they were.
    std::vector<uint8_t> work(image.begin(), image.end());
    m_count = 0;
    m_partialBatch = false;
    for (const auto& var : list) {
        // Blocks are formed in list order, as when packing. The list and window must select the
        // same encrypted bytes as then, or the block boundaries shift and the values come out
        // wrong.
        if (!var->IsPresent() || !var->IsEncrypted() || !InsideWindow(*var, baseOffset, work.size()))
            continue;
        const int32_t position = static_cast<int32_t>(var->GetOffset() - baseOffset);
        for (int k = 0; k < var->GetByteSize(); ++k)
            QueueEncrypted(work, position + k, Direction::Decipher);
    }
    EncryptBatch(work, Direction::Decipher);
    if (m_partialBatch) {
        m_lastError = "encrypted bytes do not fill whole blocks of eight";
        return 0;
    }
    std::copy(work.begin(), work.end(), image.begin());
    for (const auto& var : list)
        if (var->IsPresent())
            MemToVar(*var, image, baseOffset);
    return 1;
}

int CMemVarCvrt::MemToVar(CMemVar& var, std::span<const uint8_t> image, uint32_t baseOffset) {
    // The encrypted flag is not looked at here, so the image must already be deciphered.
    if (!InsideWindow(var, baseOffset, image.size()))
        return 0;
    const size_t position = var.GetOffset() - baseOffset;
    const int size = var.GetByteSize();
    if (!var.IsNumeric()) {
        std::string text;
        // Text ends at the first zero byte or at the end of the field.
        for (int k = 0; k < size && image[position + static_cast<size_t>(k)] != 0; ++k)
            text += static_cast<char>(image[position + static_cast<size_t>(k)]);
        var.SetFromString(text, 0, false);
        return 1;
    }
    var.SetFromMemValue(UnpackField(image.subspan(position), var));
    return 1;
}

std::optional<uint32_t> CMemVarCvrt::MemValueOf(const CMemVar& var, std::span<const uint8_t> image,
                                                uint32_t baseOffset) {
    if (!var.IsNumeric() || !InsideWindow(var, baseOffset, image.size()))
        return std::nullopt;
    // Leaves the variable untouched and skips the clamping: a binary field holding 12 gives 12
    // even when the maximum is 9.
    return var.DecodeMemValue(UnpackField(image.subspan(var.GetOffset() - baseOffset), var));
}

int CMemVarCvrt::VarToMem(std::span<uint8_t> buffer, uint32_t& offset, uint32_t& size, const CMemVar& var) {
    m_lastError.clear();
    const size_t byteSize = static_cast<size_t>(var.GetByteSize());
    // size is the room available on entry and the bytes used on return. Too little room gives 0
    // with m_lastError empty.
    if (size < byteSize || buffer.size() < byteSize)
        return 0;
    // A cipher block takes eight bytes and can span several variables, so one variable cannot be
    // enciphered alone.
    if (var.IsEncrypted()) {
        m_lastError = "CMemVarCvrt::VarToMem\nERROR: Encryption not handled in this method";
        return 0;
    }
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(byteSize), 0);
    if (var.IsNumeric())
        PackNumeric(buffer, 0, var);
    else
        PackText(buffer, 0, var);
    offset = var.GetOffset();
    size = static_cast<uint32_t>(byteSize);
    return 1;
}

void CMemVarCvrt::QueueEncrypted(std::span<uint8_t> image, int32_t position, Direction direction) {
    // Bit fields can share a byte. When position 5 is queued again, the earlier entry is dropped
    // and the byte copied afresh with both fields in it, so it is not enciphered twice.
    while (m_count > 0 && position <= m_positions[m_count - 1])
        --m_count;
    // Waiting for the ninth byte keeps the eighth replaceable until then.
    if (m_count == 8)
        EncryptBatch(image, direction);
    m_positions[m_count] = position;
    m_block[m_count] = image[static_cast<size_t>(position)];
    ++m_count;
}

void CMemVarCvrt::EncryptBatch(std::span<uint8_t> image, Direction direction) {
    if (m_count == 0)
        return;
    // A short block is padded with zeros and only m_count bytes are written back. The rest of the
    // cipher output is lost, so it could not be deciphered later; the callers therefore fail on
    // this flag.
    if (m_count < 8)
        m_partialBatch = true;
    for (int i = m_count; i < 8; ++i)
        m_block[i] = 0;
    if (direction == Direction::Encipher)
        TeaEncipher(m_block, m_block, m_key);
    else
        TeaDecipher(m_block, m_block, m_key);
    // The bytes of a block need not be adjacent in the image, so each returns to its own position.
    for (int i = 0; i < m_count; ++i)
        image[static_cast<size_t>(m_positions[i])] = m_block[i];
    std::fill(std::begin(m_block), std::end(m_block), 0);
    m_count = 0;
}

} // namespace kestrix
