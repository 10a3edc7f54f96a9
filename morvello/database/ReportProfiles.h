#pragma once
// The report window profiles in the "Init" folder of the base folder.
//
// A profile is written behind the window: a save hands the profile's bytes to a writer thread of
// its own and returns, so that a slow disk (each file is synced before it replaces the old one)
// never holds the window. The profiles are written in the order they are saved, each whole, and
// every load through these functions reads the bytes saved last, written yet or not (nor ever,
// when the disk is full: those bytes are the profile until a later save writes it). Whoever
// the profiles are written for waits for them before it goes (FlushWindowProfiles): a report
// window before it closes, the program before it ends.
#include <functional>
#include <string>

#include "platform/core/IniFile.h"

namespace morvello {

// The profile at path as saved last (a missing file gives an empty document).
platform::IniFile LoadWindowProfile(const std::string& path);
// Hands the profile to the writer, which writes it to path.
void SaveWindowProfile(const std::string& path, const platform::IniFile& profile);
// Removes the profile's file; a write of it not yet made is dropped, one under way ends first.
void RemoveWindowProfile(const std::string& path);
// Waits until every profile saved is written, or has failed to be.
void FlushWindowProfiles();

// Told of every write of a profile, on the thread that wrote it: the file and 0 when it was
// written, else the system's reason (errno) it could not be (a full disk, no permission). Called
// with the writer's lock held: it must only hand the news on (post it to the GUI thread), and
// once it is replaced (by an empty notice) it is never called again.
using ProfileWriteNotice = std::function<void(const std::string& path, int error)>;
void SetProfileWriteNotice(ProfileWriteNotice notice);

// Writes DBModified=1 into the sections Data_1 to Data_7 of every "*.ini" file of
// baseFolder/Init, so that every report runs its query again: on the disk when it returns (the
// profiles saved there before, written or not, included). False when the folder cannot be read
// or a profile cannot be written.
bool MarkReportsModified(const std::string& baseFolder);

} // namespace morvello
