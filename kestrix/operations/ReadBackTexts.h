#pragma once
// The messages (language file lines) the read-back of a writing operation tells besides those of
// the unknown outcome.
namespace kestrix::operations {

// The medium was taken off the unit before anything was written to it.
constexpr int kKeyTakenNothingWrittenMsg = 971;
constexpr int kCardTakenNothingWrittenMsg = 972;

// Another medium than the one the operation read is on the unit: before anything was written to
// either ("... nothing was written." and what to do), or once the one read was written in part
// (the other left untouched, the one written to be put back and read).
constexpr int kAnotherKeyNothingWrittenMsg = 1000, kAnotherCardNothingWrittenMsg = 1001;
constexpr int kPutBackKeyReadMsg = 1002, kPutBackCardReadMsg = 1003;
constexpr int kAnotherKeyPutOnMsg = 1004, kAnotherCardPutOnMsg = 1005;
constexpr int kOtherKeyUntouchedMsg = 1006, kOtherCardUntouchedMsg = 1007;
// The medium found on the unit in place of the one read may have taken part of the change.
constexpr int kOtherKeyMayHoldPartMsg = 1070, kOtherCardMayHoldPartMsg = 1071;
// A change that moves a key (a master key) to new PINs, as its note tells it: the PINs not shown.
constexpr int kPinChangeOfKeyMsg = 1008, kPinChangeOfMasterMsg = 1009;

constexpr int kFirstGateTextMsg = 1000, kLastGateTextMsg = 1009;

} // namespace kestrix::operations
