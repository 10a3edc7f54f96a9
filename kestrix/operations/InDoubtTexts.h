#pragma once
// The message table's texts of a record of changes in doubt that cannot be written, and of what
// must reach the disk before a write: one place for their numbers.
namespace kestrix::operations {

// "The record of changes in doubt %s cannot be written: %s." (the file, the reason)
constexpr int kRecordNotWrittenMsg = 932;
// Not counted (or not dropped): the key's (card's) change stays on it; the reading that settles it.
constexpr int kKeyNotCountedMsg = 933, kCardNotCountedMsg = 934;
constexpr int kKeyNotDroppedMsg = 935, kCardNotDroppedMsg = 936;
constexpr int kReadAgainMsg = 943;
// No write started: the key's (card's) change could not be noted, or the counter saved, first.
constexpr int kNothingWrittenKeyMsg = 937, kNothingWrittenCardMsg = 938;
constexpr int kCounterNotSavedMsg = 939;
// "The operation log %s cannot be written: %s." (the file, the reason)
constexpr int kLogNotWrittenMsg = 940;
// The change is logged, its totals not saved with it; when they are.
constexpr int kTotalsNotSavedMsg = 941, kTotalsLaterMsg = 942;

// "%s: %s: the change is neither logged nor counted: the next start counts it."
constexpr int kNextStartCountsMsg = 921;
// "%s: %s: the next start clears the record of the counted change."
constexpr int kClearedAtStartMsg = 918;

constexpr int kFirstRecordTextMsg = 932, kLastRecordTextMsg = 943;

} // namespace kestrix::operations
