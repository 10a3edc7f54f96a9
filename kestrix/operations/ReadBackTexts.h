#pragma once
// The messages (language file lines) the read-back of a writing operation tells besides those of
// the unknown outcome.
namespace kestrix::operations {

// The medium was taken off the unit before anything was written to it.
constexpr int kKeyTakenNothingWrittenMsg = 932;
constexpr int kCardTakenNothingWrittenMsg = 933;

} // namespace kestrix::operations
