// The compositing manager's presence on the test's Xvfb: none on a bare server, there while a
// client owns _NET_WM_CM_S0, gone with that client.
#include "Platform/Linux/X11/X11CompositorProbe.h"
#include "Platform/Linux/X11/XConnection.h"
#include "fixtures/CompositorStandIn.h"

#include <gtest/gtest.h>

#include <memory>

TEST(CompositorProbeX11, FollowsTheOwnerOfTheCompositingSelection)
{
    XConnection connection;
    ASSERT_TRUE(connection.isOpen());
    const X11CompositorProbe probe(connection);
    EXPECT_FALSE(probe.compositing());
    auto standIn = std::make_unique<CompositorStandIn>(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    ASSERT_TRUE(standIn->owns());
    EXPECT_TRUE(probe.compositing());
    standIn.reset();
    EXPECT_FALSE(probe.compositing());

    // No display at all: the opaque look.
    const XConnection none(QByteArrayLiteral(":987"));
    EXPECT_FALSE(X11CompositorProbe(none).compositing());
}
