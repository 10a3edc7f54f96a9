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
constexpr int kOtherKeyMayHoldPartMsg = 1077, kOtherCardMayHoldPartMsg = 1078;
// A change that moves a key (a master key) to new PINs, as its note tells it: the PINs not shown.
constexpr int kPinChangeOfKeyMsg = 1008, kPinChangeOfMasterMsg = 1009;

constexpr int kFirstGateTextMsg = 1000, kLastGateTextMsg = 1009;

// What the medium put on in place of the one read may hold, where a write was taken since the last
// look found the medium read (in place of "Nothing more was written to it."): a card, the part of an
// application noted under its serial number (or not noted, and why), or a sector cleared; an audit
// key, the block written. Then what to do with both media.
constexpr int kCardMayHoldNotedMsg = 1070, kCardMayHoldNotNotedMsg = 1071,
              kCardMayHaveSectorClearedMsg = 1072;
constexpr int kReadBothCardsMsg = 1073;
constexpr int kKeyMayHoldHeaderMsg = 1074, kKeyMayHoldClockMsg = 1075, kReadBothKeysMsg = 1076;

constexpr int kFirstMayHoldTextMsg = 1070, kLastMayHoldTextMsg = 1076;

// Added to "The PIN code was not accepted" when the PINs given were the loaded master key's.
constexpr int kMasterPinsGivenMsg = 1089;

} // namespace kestrix::operations
