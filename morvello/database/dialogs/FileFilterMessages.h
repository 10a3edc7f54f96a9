#pragma once
// Messages of the program's message table that name the kinds of file the file choosers offer
// (the chooser's filter is the name, "|", the pattern and "||").
namespace FileFilterMessage {
constexpr int kAuditFiles = 421; // "Audit File (.txt;.dat)"
constexpr int kMdbFiles = 422;   // "MDB files(*.mdb)"
constexpr int kTextFiles = 423;  // "Text file(*.txt)"
} // namespace FileFilterMessage
