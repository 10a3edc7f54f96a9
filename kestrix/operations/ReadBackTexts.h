#pragma once
// The messages (language file lines) the read-back of a writing operation tells besides those of
// the unknown outcome.
namespace kestrix::operations {

// The medium was taken off the unit before anything was written to it.
constexpr int kKeyTakenNothingWrittenMsg = 971;
constexpr int kCardTakenNothingWrittenMsg = 972;

} // namespace kestrix::operations
