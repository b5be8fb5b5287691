/*
 * Asks for a remote-desktop session when a paste first needs one, shares the answer among the
 * callers that wait, and sends the paste chord through it. A caller runs open() first and presses
 * the chord after being told true; outside the open state the chord is dropped. The session's
 * signals move state_ on: a refusal stays for the life of the object, while a failure or an end
 * from the desktop leads back to closed, from where open() asks again.
 */
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"

#include "Storage/Log.h"

#include <utility>

namespace {

constexpr quint32 controlKeysym = 0xffe3; // Control_L
constexpr quint32 shiftKeysym = 0xffe1;   // Shift_L
constexpr quint32 vKeysym = 0x0076;       // v

} // namespace

RemoteDesktopKeyInjector::RemoteDesktopKeyInjector(RemoteDesktopSession& session, QObject* parent)
    : QObject(parent), session_(session)
{
    connect(&session_, &RemoteDesktopSession::opened, this, &RemoteDesktopKeyInjector::onOpened);
    connect(&session_, &RemoteDesktopSession::closed, this, [this] {
        // Stopped by the user from the desktop: the next paste asks again.
        Log::write(QStringLiteral("远程桌面会话被桌面结束，下次粘贴时再请求"));
        state_ = State::closed;
    });
}

KeySender* RemoteDesktopKeyInjector::sender()
{
    return state_ == State::refused ? nullptr : this;
}

void RemoteDesktopKeyInjector::open(std::function<void(bool ready)> ready)
{
    switch (state_) {
    case State::open:
        return ready(true);
    case State::refused:
        return ready(false);
    case State::opening:
        waiting_.append(std::move(ready));
        return;
    case State::closed:
        // Queued and marked as opening before the session is asked, so an answer given from inside
        // session_.open() would still find its caller and pass the check in onOpened().
        waiting_.append(std::move(ready));
        state_ = State::opening;
        Log::write(QStringLiteral("请求远程桌面会话（桌面会请你允许一次）"));
        session_.open();
        return;
    }
}

void RemoteDesktopKeyInjector::onOpened(RemoteDesktopSession::Outcome outcome)
{
    if (state_ != State::opening)
        return;
    switch (outcome) {
    case RemoteDesktopSession::Outcome::started:
        state_ = State::open;
        Log::write(QStringLiteral("远程桌面会话已开始，本次运行一直保留"));
        break;
    case RemoteDesktopSession::Outcome::refused:
        state_ = State::refused;
        Log::write(QStringLiteral("远程桌面会话被拒绝，本次运行只复制路径"));
        break;
    case RemoteDesktopSession::Outcome::failed:
        // Not the user's answer: the next paste asks again.
        state_ = State::closed;
        Log::write(QStringLiteral("远程桌面会话没开成，这次只复制路径"));
        break;
    }
    const bool ready = state_ == State::open;
    // The list is emptied before the callbacks run, so one that calls open() again can append to
    // waiting_ without disturbing this loop.
    for (const std::function<void(bool)>& done : std::exchange(waiting_, {}))
        done(ready);
}

QString RemoteDesktopKeyInjector::consentLine()
{
    return QStringLiteral("第一次粘贴时桌面会弹出「远程桌面」请求：打开「允许远程交互」再点「分享」，"
                          "Yendar 只用它按 Ctrl+Shift+V 粘贴路径；每次登录只问一次。");
}

void RemoteDesktopKeyInjector::pressPasteChord()
{
    if (state_ != State::open)
        return;
    // The modifiers go down before the key and up after it, so v arrives with both held and each
    // press has its release.
    session_.pressKeysym(controlKeysym, true);
    session_.pressKeysym(shiftKeysym, true);
    session_.pressKeysym(vKeysym, true);
    session_.pressKeysym(vKeysym, false);
    session_.pressKeysym(shiftKeysym, false);
    session_.pressKeysym(controlKeysym, false);
}
