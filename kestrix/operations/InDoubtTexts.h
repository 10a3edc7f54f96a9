#pragma once
// The numbers of the texts that tell the operator of changes in doubt: the questions a reading
// asks, what each answer does, and how each change can be settled. Shared by the worker and the
// windows.
namespace kestrix::operations::indoubt_texts {

// The questions: whether the medium read is that of the change, and whether to count it.
constexpr int IsThisTheKey = 926, IsThisTheCard = 927; // "... change no. %d, noted on %s?"
constexpr int HeldAsBefore = 928, HeldOther = 929;     // the medium as read, against the note
constexpr int NoAnotherKey = 930, NoAnotherCard = 950; // what No does
constexpr int YesCounted = 931;                        // what Yes does to a count question
constexpr int TheChange = 932;                         // "The change: %s"
constexpr int CreditAfter = 933;                       // "... a credit of %.*f."
constexpr int KeyAsRead = 934, CardAsRead = 935;       // "... as read: %s."
constexpr int KeyBeforeThisOperation = 936, CardBeforeThisOperation = 937;
constexpr int HoldsNow = 938, HoldsNowNotKnown = 939;  // after this operation wrote it
constexpr int State = 940, StateWithoutUserCode = 941; // type, user code, credit
constexpr int StateCreditNotRead = 942, StateTypeOnly = 943;
constexpr int WithTheMark = 944, WithoutTheMark = 945;
constexpr int HeldAsBeforeThisOperation = 946, HeldOtherBeforeThisOperation = 947;
// A note that keeps nothing of what its medium held before (a PIN change's): a reading cannot say
// whether the medium is as it was or holds the change.
constexpr int HeldNotNoted = 992, HeldNotNotedBeforeThisOperation = 993;
constexpr int YesNotMade = 948, YesAskedNext = 949;        // what Yes does to the first question
constexpr int CountOnThisKey = 951, CountOnThisCard = 952; // "Count change no. %d, noted on %s ...?"
constexpr int NoDropped = 953, CancelKept = 954;
constexpr int DropQuestion = 955, DropAnswers = 956; // the confirmation of a drop
constexpr int KeyOfTheRun = 957, CardOfTheRun = 958; // "... no. %d of this run ..."
constexpr int ProofOnly = 959, HandOnly = 889;       // the "not known" box's ways to settle
// Texts 885 and 886 ("The record of changes in doubt could not be written: / a change whose outcome
// is not known may be in no record") are no longer shown: no write starts before its note is on
// the disk. They keep their lines, the texts being numbered by line.
// The totals window's list: how each change can be settled.
constexpr int SettledByColumn = 960, ByReadingKey = 961, ByReadingCard = 962, ByProof = 963, HereOnly = 964;
// At start and in the main window: the changes kept.
constexpr int KeptAtStart = 965, SettleThem = 966, KeptInStatus = 967;
constexpr int StartByReading = 968, StartByProof = 969, StartHandOnly = 970;
constexpr int KeptMore = 985; // "... and %d more: ...": the start lists the first few only
// What matches a note to its medium: its number, the credit it leaves, a card's serial number.
// The start's line: number, noted, (serial,) change; a card's without a serial number noted.
constexpr int KeptKeyLine = 1030, KeptCardLine = 1031, KeptCardLineWithoutSerial = 1048;
constexpr int CreditAfterIt = 1032;                                               // "Credit after it: %.*f."
constexpr int NumberColumn = 1033, SerialColumn = 1034, CreditAfterColumn = 1035; // the totals window's list
constexpr int MediumKey = 1036, MediumCard = 1037; // "Key, type %d, user code %u"
constexpr int AmountProgrammed = 1038, AmountAdded = 1039, AmountDeleted = 1040; // "%.*f added"
// The totals window's questions: "Count (Drop) change no. %d, to a key (card), noted on %s?"
constexpr int CountKeyNo = 1041, CountCardNo = 1042, DropKeyNo = 1043, DropCardNo = 1044;
constexpr int NotedOnCard = 1045;  // "Noted on the card of serial number %s."
constexpr int SerialOfCard = 1046; // "serial %s": a card as read
constexpr int CreditNotNoted = 1047;
// A PIN change's note, judged by the codes the key opens with: which opened it, what counting it
// moves (no amount), and how the lists show it.
constexpr int OpenedWithPinsBefore = 1079, MasterPinsNotNew = 1080;
constexpr int OpensWithNewPins = 1081, HoldsNewMasterPins = 1087;
constexpr int LoggedNoAmount = 1082, YesCountedNoAmount = 1083;
constexpr int AmountPinChange = 1084, CreditUnchanged = 1085, CountEffectNoAmount = 1086;
// One reading proves one PIN change: another note of the same change stays kept, and how it is
// settled.
constexpr int SamePinChangeKept = 1092, OneReadingOneChange = 1093;
// A PIN change's key as read: its type and user code (a master: its type), no credit.
constexpr int PinChangeState = 1094, PinChangeStateTypeOnly = 1095;
// Whether the key (master) this operation wrote, or the master read, is that of a PIN change.
constexpr int IsTheKeyWritten = 1096, IsTheMasterWritten = 1097, IsThisTheMaster = 1098;
// The master PINs as read, where this operation wrote new ones since.
constexpr int MasterPinsNotNewBeforeThisOperation = 1099;
// Texts 906, 907, 910, 912 and 922 to 925 (the totals window's questions and the start's lines
// without the change's number) are no longer shown; they keep their lines.

} // namespace kestrix::operations::indoubt_texts

// The texts of a record of changes in doubt that cannot be written, and of what must reach the
// disk before a write.
namespace kestrix::operations {

// "The record of changes in doubt %s cannot be written: %s." (the file, the reason)
constexpr int kRecordNotWrittenMsg = 973;
// Not counted (or not dropped): the key's (card's) change stays on it; the reading that settles it.
constexpr int kKeyNotCountedMsg = 974, kCardNotCountedMsg = 975;
constexpr int kKeyNotDroppedMsg = 976, kCardNotDroppedMsg = 977;
constexpr int kReadAgainMsg = 984;
// No write started: the key's (card's) change could not be noted, or the counter saved, first.
constexpr int kNothingWrittenKeyMsg = 978, kNothingWrittenCardMsg = 979;
constexpr int kCounterNotSavedMsg = 980;
// "The operation log %s cannot be written: %s." (the file, the reason)
constexpr int kLogNotWrittenMsg = 981;
// The change is logged, its totals not saved with it; when they are.
constexpr int kTotalsNotSavedMsg = 982, kTotalsLaterMsg = 983;

// "%s: %s: the change is neither logged nor counted: the next start counts it."
constexpr int kNextStartCountsMsg = 921;
// "%s: %s: the next start clears the record of the counted change."
constexpr int kClearedAtStartMsg = 918;

// The operation log the operator empties is kept: a count whose line it holds is not finished, and
// its note could not be moved.
constexpr int kLogKeptMsg = 1088;

constexpr int kFirstRecordTextMsg = 973, kLastRecordTextMsg = 984;

// "%s cannot be written: %s." (the file, the reason), as a settings file is told.
constexpr int kFileNotWrittenMsg = 986;
// Every value of the AntyCopy counter is the mark of a kept note: none can be given to a write.
constexpr int kEveryMarkCarriedMsg = 1050;
// An audit read from a key whose file could not be synced: the key is not erased.
constexpr int kAuditKeptOnKeyMsg = 1051;
// The traffic dump that could not be written whole: what it lacks, and that the operation did not
// depend on it.
constexpr int kDumpCutShortMsg = 1052;

} // namespace kestrix::operations
