/*
 * Checks how Windows face names and heights become installed fonts, and how text converts to and
 * from code page 1252.
 */
#include "platform/ui/Fonts.h"
#include "platform/ui/UiText.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(Fonts, WindowsFacesMapToInstalledFontsAndHeightsToPixels) {
    EXPECT_EQ(MapFaceName("Arial"), "Liberation Sans");
    EXPECT_EQ(MapFaceName("arial"), "Liberation Sans");
    EXPECT_EQ(MapFaceName("Courier New"), "Liberation Mono");
    EXPECT_EQ(MapFaceName("MS Sans Serif"), DialogFont().family());
    EXPECT_EQ(DialogFont().pointSize(), 8);

    // A negative height asks for the character size itself: -50 gives 50 px.
    const QFont arial = FontFromHeight("Arial", -50, true);
    EXPECT_EQ(QFontInfo(arial).family(), "Liberation Sans");
    EXPECT_EQ(arial.pixelSize(), 50);
    EXPECT_TRUE(arial.bold());

    // A positive height is the cell height: ascent + descent.
    for (int cell : {12, 40, 133}) {
        SCOPED_TRACE(cell);
        const QFontMetricsF metrics(FontFromHeight("Arial", cell));
        // Fonts come in steps, so the tolerance grows with the cell: 1.24 px at 12, 3.66 px at
        // 133.
        EXPECT_NEAR(metrics.ascent() + metrics.descent(), cell, 1.0 + cell * 0.02);
    }
}

TEST(Fonts, Windows1252TextCrossesTheBoundary) {
    EXPECT_EQ(FromCp1252("Caff\xE8 \x80"), QString::fromUtf8("Caffè €"));
    EXPECT_EQ(ToCp1252(QString::fromUtf8("Caffè €")), "Caff\xE8 \x80");
    // Omega is not in the code page.
    EXPECT_EQ(ToCp1252(QString::fromUtf8("Ω")), "?");
}
