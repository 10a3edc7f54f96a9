#pragma once
// The operation types of the extended audit (MR5 field 2, column Tipo) and the message that
// names each of them.

namespace morvello {

// The message number that names the operation type, or -1 when the type has no name (the
// clock record 0, type 10 and unknown types show an empty text).
int OperationTypeMessage(int code);

// True for the credit operations 6, 7, 8 and 10.
bool IsCreditOperationType(int code);

} // namespace morvello
