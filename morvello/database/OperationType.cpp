#include "morvello/database/OperationType.h"

namespace morvello {

int OperationTypeMessage(int code) {
    if (code >= 1 && code <= 9) {
        return 36 + code;
    }
    if (code >= 11 && code <= 13) {
        return 346 + code;
    }
    return -1;
}

bool IsCreditOperationType(int code) {
    return code == 6 || code == 7 || code == 8 || code == 10;
}

} // namespace morvello
