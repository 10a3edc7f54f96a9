#pragma once
// The settings the worker copies in from the application when an operation starts and copies
// back when it ends. Texts of a fixed field keep at most the field's size less one character.
#include <array>
#include <cstdint>
#include <string>

namespace kestrix {
class CVarList;
}

namespace kestrix::operations {

// Order of the eight credit totals.
enum CreditTotal : int {
    TotalNcuProgrammed = 0,
    TotalNcuAdded,
    TotalNcuDeleted,
    TotalEuroProgrammed,
    TotalEuroAdded,
    TotalEuroDeleted,
    TotalKeys,
    TotalCards,
    CreditTotalCount
};

struct WorkerSettings {
    static constexpr size_t PathField = 260;    // 259 characters and a terminating zero
    static constexpr size_t ExtensionField = 4; // 3 characters and a terminating zero

    std::string workDir;
    std::string idFile;
    uint32_t permissions = 0;
    int32_t accessKey1 = 0;
    int32_t accessKey2 = 0;
    int32_t pin1 = 0;
    int32_t pin2 = 0;
    std::array<int32_t, CreditTotalCount> totals{};
    const CVarList* masterVars = nullptr; // copied back unchanged
    int32_t eraseAuditKey = 0;
    int32_t askUserCode = 0;
    uint8_t antyCopy = 0;
    std::string reportPath;
    std::string auditHistDir;
    std::string autoAuditDir;
    std::string autoAuditExt;
    int32_t robot = 0;
    int32_t dump = 0;
    int32_t userCode = 0;
    int32_t dpp = 0; // decimals of NCU amounts

    // Cuts the fixed-size texts as their fields would.
    void CutToFields();
};

} // namespace kestrix::operations
