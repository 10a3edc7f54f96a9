#pragma once
// The products of one read, found in one pass over its lines: the first PA1 line of each product
// number, the first of them that a PA2 line follows, and the first LA1 line of each price list
// and product (by the product's number and by its text). Each lookup gives what the read's own
// lookup named beside it gives, without searching the read again, so that a table of all the
// products of a read takes time linear in the read rather than in its products times its lines.
// The index views the read's lines: it holds while the read is neither changed nor destroyed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class CAuditLine;
class CAuditRead;

namespace auditshared {

class AuditProductIndex {
public:
    explicit AuditProductIndex(const CAuditRead& read);

    // As read.GetKeyedField(out, "PA1", a, 1, product).
    bool GetProductField(std::string& out, int a, int product) const;
    // As read.GetFollowingField(out, "PA2", a, "PA1", 1, product): the vends of a product.
    bool GetVendsField(std::string& out, int a, int product) const;
    // As read.GetKeyed2Field(out, "LA1", a, 1, list, 2, product).
    bool GetPriceListField(std::string& out, int a, int list, int product) const;
    // As read.GetProductPriceField(out, a, list, product): a whole-number id matches as a number,
    // any other id its text.
    bool GetProductPriceField(std::string& out, int a, int list, std::string_view product) const;

private:
    // A price list and a product number, as one key.
    static uint64_t Pair(int list, int product) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(list)) << 32) | static_cast<uint32_t>(product);
    }
    struct TextKey {
        int list;
        std::string_view product;
        bool operator==(const TextKey&) const = default;
    };
    struct TextKeyHash {
        size_t operator()(const TextKey& key) const {
            return std::hash<std::string_view>()(key.product) * 31 + static_cast<size_t>(key.list);
        }
    };
    // Field a of line, into out; false when there is no line or the field is empty.
    static bool Field(std::string& out, const CAuditLine* line, int a);
    template <class Map, class Key> static const CAuditLine* Find(const Map& map, const Key& key) {
        const auto found = map.find(key);
        return found != map.end() ? found->second : nullptr;
    }

    std::unordered_map<int, const CAuditLine*> m_products;    // PA1 by field 1
    std::unordered_map<int, const CAuditLine*> m_vends;       // the PA2 after PA1 by PA1's field 1
    std::unordered_map<uint64_t, const CAuditLine*> m_prices; // LA1 by fields 1 and 2 as numbers
    std::unordered_map<TextKey, const CAuditLine*, TextKeyHash> m_priceTexts; // field 2 as text
};

} // namespace auditshared
