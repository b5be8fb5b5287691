// Key injection is allowed when the program's X connection is open and the server has XTEST.
#include "Platform/Linux/X11/X11Accessibility.h"
#include "Platform/Linux/X11/XConnection.h"

#include <gtest/gtest.h>

TEST(AccessibilityX11, TrustedWithAnOpenDisplayThatHasXTest)
{
    XConnection connection;
    ASSERT_TRUE(connection.isOpen());
    EXPECT_TRUE(connection.hasXTest());
    EXPECT_TRUE(X11Accessibility(connection).trusted());
    EXPECT_EQ(X11Accessibility(connection).lack(), AccessibilityProbe::Lack::nothing);
}

TEST(AccessibilityX11, NotTrustedWithoutADisplay)
{
    // No server listens on this display.
    XConnection connection(":4093");
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(X11Accessibility(connection).trusted());
    EXPECT_EQ(X11Accessibility(connection).lack(), AccessibilityProbe::Lack::display);
}
