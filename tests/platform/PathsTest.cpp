/*
 * Pins the path helpers to exact strings: drive letters and backslashes give way to plain slash
 * paths, and names are checked or rewritten as single components.
 */
#include <gtest/gtest.h>

#include "platform/core/Paths.h"

using namespace platform;

TEST(Paths, JoinsWindowsStyleNames) {
    EXPECT_EQ(JoinPath("/w", "\\Data\\Report.txt"), "/w/Data/Report.txt");
    EXPECT_EQ(JoinPath("/w/", "Kestrix.ini"), "/w/Kestrix.ini");
    EXPECT_EQ(FromWindowsPath("C:\\Audit\\a.txt"), "/Audit/a.txt");
    EXPECT_EQ(FileNameOf("C:\\Audit\\a.txt"), "a.txt");
    EXPECT_EQ(FolderOf("/x/y/z.txt"), "/x/y");
}

TEST(Paths, RestrictsFileNameComponents) {
    EXPECT_TRUE(IsSafeFileNameComponent("PREL_001 (2).txt"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "x\ny", "\xE8"})
        EXPECT_FALSE(IsSafeFileNameComponent(bad)) << bad;
    // Only the separators turn into underscores here, the dots stay; a bare ".." becomes one
    // underscore.
    EXPECT_EQ(SafeFileNameComponent("../etc/passwd"), ".._etc_passwd");
    EXPECT_EQ(SafeFileNameComponent(".."), "_");
}
