/*
 * Builds sway IPC frames in memory and feeds them to a SwayBindingEvents parser, with no socket or
 * compositor involved. Two helpers wrap JSON payloads into frames, and a table pairs byte streams
 * with the commands and flags they must yield. A fresh parser reads each stream, since it carries
 * unfinished frames and a broken state from one feed to the next. The last check pins the
 * subscription request itself.
 */
#include "Platform/Linux/Wayland/SwayBindingEvents.h"

#include <gtest/gtest.h>

namespace {

QByteArray frame(quint32 type, const QByteArray& payload)
{
    return SwayBindingEvents::message(type, payload);
}

// The command goes into the JSON unescaped, so a quote or backslash in it would spoil the payload.
QByteArray binding(const char* command, const char* change = "run")
{
    return frame(SwayBindingEvents::bindingEventType,
                 QByteArrayLiteral("{\"change\": \"") + change + QByteArrayLiteral("\", \"binding\": {\"command\": \"") + command +
                     QByteArrayLiteral("\", \"event_state_mask\": [\"Mod1\", \"Mod4\"], \"input_code\": 0, \"symbol\": \"3\", "
                                       "\"input_type\": \"keyboard\"}}"));
}

} // namespace

TEST(SwayBindingEventsTest, ReadsTheCommandsOfTheBindingsThatRanAndRefusesWhatIsNotSways)
{
    const QByteArray subscribed = frame(SwayBindingEvents::subscribeType, "{\"success\": true}");
    QByteArray tooLong("i3-ipc", 6);
    // This header is put together by hand so it can claim maxPayload + 1 bytes while none follow:
    // 6 bytes of magic, 4 of length, 4 of type. The length alone must break the stream.
    const quint32 huge = SwayBindingEvents::maxPayload + 1, type = SwayBindingEvents::bindingEventType;
    tooLong.append(reinterpret_cast<const char*>(&huge), 4).append(reinterpret_cast<const char*>(&type), 4);
    // A refusal is sway's own "success": false; broken means the bytes cannot be frames. Bad JSON
    // inside a sound frame sets neither. In the half-frame case, left(30) keeps the 14-byte header
    // and 16 payload bytes, so the second command must stay out.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList commands;
        bool subscribed;
        bool refused;
        bool broken;
    } cases[] = {
        {"the subscription taken", subscribed, {}, true, false, false},
        {"the subscription refused", frame(SwayBindingEvents::subscribeType, "{\"success\": false}"), {}, false, true, false},
        {"a paste after the subscription", subscribed + binding("nop yendar-paste"), {"nop yendar-paste"}, true, false, false},
        {"every binding's command, in order",
         binding("nop yendar-panel") + binding("exec foot") + binding("nop yendar-paste"),
         {"nop yendar-panel", "exec foot", "nop yendar-paste"}, false, false, false},
        {"half a frame waits", binding("nop yendar-panel") + binding("nop yendar-paste").left(30), {"nop yendar-panel"}, false,
         false, false},
        {"a change other than run", binding("nop yendar-paste", "other"), {}, false, false, false},
        {"another event's type", frame(0x80000000, "{\"change\": \"run\", \"binding\": {\"command\": \"x\"}}"), {}, false, false,
         false},
        {"no JSON", frame(SwayBindingEvents::bindingEventType, "{\"change\":\"run\",\"binding\":{\"command\":"), {}, false, false,
         false},
        {"a command that is no string", frame(SwayBindingEvents::bindingEventType, "{\"change\":\"run\",\"binding\":{\"command\":[1]}}"),
         {}, false, false, false},
        {"the wrong magic", QByteArray("i3-ipx") + frame(2, "{}").mid(6), {}, false, false, true},
        {"a length beyond any binding", tooLong, {}, false, false, true},
    };
    for (const auto& c : cases) {
        // Whole first, then byte by byte, which splits every header and payload at each possible
        // point.
        for (const qsizetype step : {c.bytes.size(), qsizetype(1)}) {
            SwayBindingEvents events;
            SwayBindingEvents::Read all;
            for (qsizetype at = 0; at < c.bytes.size(); at += step) {
                const SwayBindingEvents::Read read = events.feed(c.bytes.mid(at, step));
                // A feed reports only what it completed, so the results of all pieces are gathered
                // before comparing.
                all.commands << read.commands;
                all.subscribed = all.subscribed || read.subscribed;
                all.refused = all.refused || read.refused;
                all.broken = all.broken || read.broken;
            }
            EXPECT_EQ(all.commands, c.commands) << c.name << ", in pieces of " << step;
            EXPECT_EQ(all.subscribed, c.subscribed) << c.name << ", in pieces of " << step;
            EXPECT_EQ(all.refused, c.refused) << c.name << ", in pieces of " << step;
            EXPECT_EQ(all.broken, c.broken) << c.name << ", in pieces of " << step;
            // A broken stream stays broken.
            if (c.broken) {
                // This frame is sound by itself, so only remembered state can make it broken.
                EXPECT_TRUE(events.feed(binding("nop yendar-paste")).broken) << c.name;
            }
        }
    }
    EXPECT_EQ(SwayBindingEvents::subscribe(), frame(2, "[\"binding\"]"));
}
