/*
 * Sorts operation type codes into message numbers, credit types and running totals for a key.
 */
#include "morvello/database/OperationType.h"

namespace morvello {

int OperationTypeMessage(int code) {
    if (code >= 1 && code <= 9) {
        return 36 + code;
    }
    if (code >= 11 && code <= 13) {
        // 11 gives 357 and 13 gives 359; 10 has no message and yields -1.
        return 346 + code;
    }
    return -1;
}

bool IsCreditOperationType(int code) {
    return code == 6 || code == 7 || code == 8 || code == 10;
}

// Type 8 with 500 raises loaded and loadedFree by 500, and type 9 with 500 takes both back.
void KeyOperationTally::Add(int type, int value) {
    if (type >= 1 && type <= 4) {
        ++sales;
    } else if (type == 6) {
        --sales;
    }
    if (type >= 1 && type <= 5) {
        sold += value;
    } else if (type == 6) {
        sold -= value;
    }
    if (type == 3 || type == 4) {
        soldFree += value;
    }
    if (type == 7 || type == 8 || type == 10) {
        loaded += value;
    } else if (type == 9) {
        loaded -= value;
    }
    if (type == 8) {
        loadedFree += value;
    } else if (type == 9) {
        loadedFree -= value;
    }
}

} // namespace morvello
