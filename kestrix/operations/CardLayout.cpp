/*
 * Keeps a 16-sector Mifare card as a table in memory and turns it into keys, block addresses and
 * directory bytes. The table is filled with defaults by InitCardLayout or from a card's directory
 * by ParseMad, and AllocateApplication then claims free sectors in it. SetSectorKeys derives a
 * sector's keys from its state and from which application sector comes first, so states have to be
 * settled before keys. MapCardAddress and BuildMad only read the table. The functions at the end
 * code and decode the directory's CRC and the card-holder text.
 */
#include "kestrix/operations/CardLayout.h"

#include "kestrix/operations/TransferOp.h"

#include <cstring>

namespace kestrix::operations {

namespace {

constexpr std::array<uint8_t, 4> kApplicationAccess = {0x0F, 0x00, 0xFF, 0x00};
constexpr std::array<uint8_t, 4> kDirectoryAccess = {0x78, 0x77, 0x88, 0xC1};
// The window covers linear addresses 32 to 127: 96 bytes, which is two sectors of 48 data bytes.
constexpr uint32_t kFirstLinear = 32;
constexpr uint32_t kApplicationBytes = 96;
constexpr uint32_t kSectorBytes = 48;

// The maker's items in the card-holder sector.
constexpr const char* kMakerTag = "TOLV";
constexpr const char* kMakerWeb = "www.tolv.example";
constexpr const char* kMakerPhone = "+39 0000 000000";

} // namespace

bool IsToolApplication(uint16_t id) {
    return id == ApplicationId1 || id == ApplicationId2 || id == ApplicationId3;
}

// The second word comes first in the key: 0x1234 and 0x5678 give 00 00 56 78 12 34.
SectorKey KeyFromWords(uint16_t first, uint16_t second) {
    return {0,
            0,
            static_cast<uint8_t>(second >> 8),
            static_cast<uint8_t>(second & 0xFF),
            static_cast<uint8_t>(first >> 8),
            static_cast<uint8_t>(first & 0xFF)};
}

void CardSectorTable::ClearCardLayout() {
    m_readSerial.reset();
    for (int i = 0; i < CardSectors; ++i) {
        // A fresh record also drops the pointer to the configuration, which the table does not own
        // and so does not free.
        m_sectors[static_cast<size_t>(i)] = CardSector{};
        m_sectors[static_cast<size_t>(i)].sector = static_cast<uint8_t>(i);
    }
}

// Sets states and ids only. The key descriptors, access bytes and login masks stay empty until
// SetAllSectorKeys or SetSectorKeys is called.
void CardSectorTable::InitCardLayout() {
    ClearCardLayout();
    SetHolderDefault();
    for (int i : {2, 3}) {
        m_sectors[static_cast<size_t>(i)].state = SectorApplication;
        m_sectors[static_cast<size_t>(i)].applicationId = ApplicationId1;
    }
}

void CardSectorTable::SetHolderDefault() {
    m_sectors[1].state = SectorHolder;
    m_sectors[1].applicationId = HolderApplicationId;
}

bool CardSectorTable::FindApplicationId(uint16_t id) const {
    for (const CardSector& s : m_sectors)
        if (s.applicationId == id)
            return true;
    return false;
}

uint16_t CardSectorTable::AllocateApplication(CMemVarList* configuration, const SectorKeyInputs& inputs) {
    uint16_t id = 0;
    for (uint16_t candidate : {ApplicationId1, ApplicationId2, ApplicationId3}) {
        if (!FindApplicationId(candidate)) {
            id = candidate;
            break;
        }
    }
    if (!id)
        return 0;
    int taken = 0;
    // Sector 0 is passed over because it holds the directory.
    for (int i = 1; i < CardSectors && taken < 2; ++i) {
        CardSector& s = m_sectors[static_cast<size_t>(i)];
        // A sector that is free by state but carries an id belongs to an application the tool does
        // not know, as ParseMad leaves it, and is not taken.
        if (s.state != SectorFree || s.applicationId != 0)
            continue;
        s.state = SectorApplication;
        s.modified = 1;
        s.applicationId = id;
        s.variables = taken == 0 ? configuration : nullptr;
        // Called after the state is set, because SetSectorKeys picks its branch by it.
        SetSectorKeys(i, 0, inputs);
        ++taken;
    }
    return taken == 2 ? id : 0;
}

// Fills a record by one of three branches: application, free, or directory and holder. The
// application branch sets just the descriptors it needs and leaves the others as they were, so the
// result can depend on earlier calls.
void CardSectorTable::SetSectorKeys(int sector, int flag, const SectorKeyInputs& inputs) {
    CardSector& s = m_sectors[static_cast<size_t>(sector)];
    const uint8_t device = inputs.deviceType;
    if (s.state == SectorApplication) {
        s.access = kApplicationAccess;
        // Judged over the whole table, so an application sector added lower down later changes
        // which sector gets the access-card key.
        const bool firstApplication = GetFirstAppSector() == sector;
        const bool accessCard = inputs.accessKeyType == 25 || inputs.accessKeyType == 26;
        if (device == 128) {
            s.keySet = 1;
            s.previousKeyB = KeyDescriptor::Unit('V');
            s.loginMask = LoginTry::PreviousKey;
        } else if (device == 32) {
            s.keySet = 0;
            s.previousKeyA = KeyDescriptor::Unit('S');
            s.loginMask = LoginTry::PreviousKey;
        } else {
            s.keySet = 1;
            const bool widened = inputs.operation == CodeProgram || inputs.operation == CodeAddApplication;
            if (accessCard && firstApplication) {
                s.previousKeyB = KeyDescriptor::Unit('T');
                // 27 is 1 + 2 + 8 + 16: every login try except the target key. The 31 below adds
                // that one too.
                s.loginMask = widened ? 27 : LoginTry::PreviousKey;
            } else {
                s.previousKeyB = KeyDescriptor::Literal(KeyFromWords(inputs.var900, inputs.var901));
                s.loginMask = widened ? 31 : LoginTry::TargetKey;
            }
        }
        // The target key follows the type of configuration being written, whereas the previous key
        // above follows the device and the access card presented.
        if (inputs.keyType == 27)
            s.targetKeyB = KeyDescriptor::Unit('V');
        else if ((inputs.keyType == 25 || inputs.keyType == 26) && firstApplication)
            s.targetKeyB = KeyDescriptor::Unit('T');
        else
            s.targetKeyB = KeyDescriptor::Literal(KeyFromWords(inputs.var2, inputs.var3));
        if (inputs.applicationKeyA && IsToolApplication(s.applicationId))
            s.targetKeyA = KeyDescriptor::Literal(*inputs.applicationKeyA);
    } else if (s.state == SectorFree && sector != 0) {
        s.keySet = device == 32 ? 0 : 1;
        s.targetKeyA = KeyDescriptor::Unit('P');
        s.previousKeyA = KeyDescriptor::Unit('S');
        s.targetKeyB = KeyDescriptor::Unit('P');
        s.previousKeyB = KeyDescriptor::Unit('P');
        s.access = kApplicationAccess;
        // 15 is 1 + 2 + 4 + 8, which is every login try except the unit's key "T".
        s.loginMask = 15;
    } else {
        // Only in this branch does flag matter: any value but 0 makes the login use key A on every
        // device type.
        s.keySet = device != 32 && flag == 0 ? 1 : 0;
        s.targetKeyA = KeyDescriptor::Unit('Q');
        s.previousKeyA = KeyDescriptor::Unit('S');
        s.targetKeyB = KeyDescriptor::Unit('R');
        s.previousKeyB = KeyDescriptor::Unit('S');
        s.access = kDirectoryAccess;
        s.loginMask = 15;
    }
}

void CardSectorTable::SetAllSectorKeys(int flag, const SectorKeyInputs& inputs) {
    for (int i = 0; i < CardSectors; ++i)
        SetSectorKeys(i, flag, inputs);
}

int CardSectorTable::GetFirstAppSector() const {
    for (int i = 0; i < CardSectors; ++i)
        if (m_sectors[static_cast<size_t>(i)].state == SectorApplication)
            return i;
    return -1;
}

int CardSectorTable::CountUsedSectors(uint8_t deviceType) const {
    if (deviceType == 32)
        return CardSectors;
    int n = 0;
    // A sector that is free but modified counts as well, since the next write still has to rewrite
    // it.
    for (const CardSector& s : m_sectors)
        n += s.state != SectorFree || s.modified;
    return n;
}

int CardSectorTable::HolderSector() const {
    for (int i = 0; i < CardSectors; ++i)
        if (m_sectors[static_cast<size_t>(i)].state == SectorHolder)
            return i;
    return -1;
}

bool CardSectorTable::IsMakerCard() const {
    const int holder = HolderSector();
    return holder >= 0 &&
           m_sectors[static_cast<size_t>(holder)].holderText.find(kMakerTag) != std::string::npos;
}

// Address 100 of an application in sectors 2 and 3: relative 68 falls in its second sector, so
// sector 3; 68 / 16 is 4, and 4 % 3 gives data block 1, so block 13 of the card; the byte is 4 and
// device is 0x0D000004. An address outside the window gives a result that is not Valid.
CardAddress CardSectorTable::MapCardAddress(uint32_t linear, uint16_t applicationId) const {
    CardAddress out;
    if (linear < kFirstLinear || linear >= kFirstLinear + kApplicationBytes)
        return out;
    const uint32_t relative = linear - kFirstLinear;
    int wanted = static_cast<int>(relative / kSectorBytes);
    for (int i = 0; i < CardSectors; ++i) {
        const CardSector& s = m_sectors[static_cast<size_t>(i)];
        if (s.state != SectorApplication || s.applicationId != applicationId)
            continue;
        // Counts down over the sectors with this id alone, so the two need not be neighbours.
        if (wanted-- == 0) {
            out.sector = i;
            break;
        }
    }
    if (out.sector < 0)
        return out;
    out.block = static_cast<int>((relative / CardBlockSize) % CardDataBlocks) + 4 * out.sector;
    // The linear address can be used directly because the window starts at 32, a multiple of the
    // block size.
    out.byte = static_cast<int>(linear % CardBlockSize);
    out.device = static_cast<uint32_t>(out.block) << 24 | static_cast<uint32_t>(out.byte);
    return out;
}

std::array<uint8_t, MadSize> CardSectorTable::BuildMad() const {
    std::array<uint8_t, MadSize> mad{};
    for (size_t k = 0; k < CardSectors; ++k) {
        const CardSector& s = m_sectors[k];
        if (s.state == SectorFree && !s.modified)
            continue;
        if (k > 0) {
            // The low byte goes first: 0x884C in sector 2 puts 4C into byte 4 and 88 into byte 5.
            mad[2 * k] = static_cast<uint8_t>(s.applicationId & 0xFF);
            mad[2 * k + 1] = static_cast<uint8_t>(s.applicationId >> 8);
        }
        if (s.state == SectorHolder)
            mad[1] = static_cast<uint8_t>(k);
    }
    // Computed last, as it covers bytes 1 to 31.
    mad[0] = MadCrc(mad.data() + 1, MadSize - 1);
    return mad;
}

bool CardSectorTable::ParseMad(const uint8_t* mad, const SectorKeyInputs& inputs) {
    if (MadCrc(mad + 1, MadSize - 1) != mad[0])
        return false;
    // An info byte above 15 names no sector: the directory is not taken.
    if (mad[1] >= CardSectors)
        return false;
    // Both checks come before this line, so a rejected directory leaves the table as it was.
    ClearCardLayout();
    m_sectors[mad[1]].state = SectorHolder;
    for (size_t k = 1; k < CardSectors; ++k) {
        CardSector& s = m_sectors[k];
        s.applicationId = static_cast<uint16_t>(mad[2 * k] | mad[2 * k + 1] << 8);
        if (IsToolApplication(s.applicationId))
            s.state = SectorApplication;
    }
    // Runs after all the states are in place, because the first application sector has to be known
    // for every key.
    SetAllSectorKeys(0, inputs);
    return true;
}

CardSectorTable& ProgramCardSectorTable() {
    static CardSectorTable table;
    return table;
}

// An empty input returns the preset 0xC7, and the single byte 0xC7 cancels it and gives 0.
uint8_t MadCrc(const uint8_t* data, size_t length) {
    uint8_t crc = 0xC7;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return crc;
}

std::optional<std::string> DecodeHolderItems(const uint8_t* data, size_t length) {
    std::string text;
    size_t at = 0;
    while (at < length) {
        // The low six bits are the item's length and the top two its type, which is ignored here:
        // 0xC5 is an item of 5 bytes. A length of 0 ends the list.
        const size_t n = data[at] & 0x3F;
        if (n == 0)
            break;
        // Compared with the bytes left after the length byte, which cannot wrap because at is
        // below length.
        if (n > length - at - 1)
            return std::nullopt;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = data[at + 1 + i];
            text.push_back(c == 0 ? '\n' : static_cast<char>(c));
        }
        at += 1 + n;
    }
    if (text.size() > HolderTextLimit)
        return std::nullopt;
    return text;
}

std::array<uint8_t, HolderSize> BuildHolderItems() {
    std::array<uint8_t, HolderSize> out{};
    size_t at = 0;
    const auto add = [&](uint8_t type, const char* text) {
        // The closing zero is counted and stored, and DecodeHolderItems later turns it into a line
        // feed. The four-letter tag therefore starts with 0x05. The three items take 41 of the 48
        // bytes; longer texts must still fit, as add does not check.
        const size_t n = std::strlen(text) + 1;
        out[at++] = static_cast<uint8_t>(type << 6 | n);
        std::memcpy(out.data() + at, text, n);
        at += n;
    };
    add(0, kMakerTag);
    add(3, kMakerWeb);
    add(3, kMakerPhone);
    return out;
}

} // namespace kestrix::operations
