#pragma once
// One operation of the operation log as the totals window lists it, and the reading of the log:
// one record a line, five TAB-separated fields (date, type, user code, operation kind, amount).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrix {
class MessageTable;
}

namespace kestrix::shell {

// The operation text of a PIN change ("PIN change").
constexpr int kPinChangeOperationMsg = 1091;

// Operation kinds of the log; any other kind counts as deleted credit.
namespace OperationKind {
constexpr uint8_t Programmed = 0;
constexpr uint8_t Added = 1;
} // namespace OperationKind

class CTotalItem {
public:
    // typeName: the language text of the type, taken once here.
    CTotalItem(std::string date, uint32_t type, uint16_t userCode, uint8_t kind, uint16_t amount,
               std::string typeName);

    // "Programmed", "Credit added" or "Credit deleted" (messages 201, 202, 203); "PIN change" for a
    // PIN change, which the log writes as a programming of amount 0 (kPinChangeOperationMsg).
    std::string GetOperationText(const MessageTable& messages) const;
    // A PIN change moves no money: it has no amount to show or sum.
    bool HasAmount() const { return !pinChange; }

    std::string date;
    uint32_t type;
    uint16_t userCode;
    uint8_t kind;
    uint16_t amount;
    std::string typeName;
    // A line of the log noted as a PIN change's (InDoubtRecords::PinChangeLines).
    bool pinChange = false;
};

// The window's operations in log order.
using CTotalArray = std::vector<CTotalItem>;

// The language text of a key/card type (empty for a type without one).
std::string TypeNameOf(const MessageTable& messages, uint32_t type);

// Reads the operation log. A line that ends before its fifth field is skipped and reading goes on
// with the next line; the last record may end with the file; fields after the fifth are ignored.
// Numbers are read as decimal (an empty field as 0) and cut to their widths. A log that cannot be
// opened gives no operations. A line noted as a PIN change's is one, once for each time noted.
CTotalArray ReadOperationLog(const std::string& path,
                             const std::function<std::string(uint32_t type)>& typeName);

} // namespace kestrix::shell
