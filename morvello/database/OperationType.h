#pragma once
// The operation types of the extended audit (MR5 field 2, column Tipo) and the message that
// names each of them.

namespace morvello {

// The message number that names the operation type, or -1 when the type has no name (the
// clock record 0, type 10 and unknown types show an empty text).
int OperationTypeMessage(int code);

// True for the credit operations 6, 7, 8 and 10.
bool IsCreditOperationType(int code);

// What a key's operations add up to by type: sales (1 to 4, less the refunds 6), the value sold
// (1 to 5, less 6) and sold free (3, 4), the value loaded (7, 8, 10, less 9) and loaded free (8,
// less 9).
struct KeyOperationTally {
    int sales = 0;
    int sold = 0;
    int soldFree = 0;
    int loaded = 0;
    int loadedFree = 0;

    void Add(int type, int value);
};

} // namespace morvello
