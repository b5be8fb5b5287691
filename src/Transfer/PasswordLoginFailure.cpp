/*
 * Turns a failure's kind into its Chinese user-facing text, adding the stored detail for the four
 * kinds created with one.
 */
#include "Transfer/PasswordLoginFailure.h"

namespace PasswordLogin {

QString Failure::description() const
{
    switch (kind_) {
    case Kind::noPrompt:
        return QStringLiteral("服务器没有要密码：") + detail_;
    case Kind::spawn:
        return QStringLiteral("启动 ssh 失败：") + detail_;
    case Kind::network:
        return QStringLiteral("连不上服务器：") + detail_;
    case Kind::wrongPassword:
        return QStringLiteral("密码不对");
    case Kind::timeout:
        return QStringLiteral("连接超时");
    case Kind::hostKey:
        return QStringLiteral("服务器指纹变了或校验失败，为安全起见已拒绝");
    case Kind::otherPrompt:
        return QStringLiteral("密码只交给目标服务器的密码提示，这个提示没有回答：") + detail_;
    case Kind::cancelled:
        return QStringLiteral("已取消");
    }
    // Every kind returns above; with no default label, a compiler can warn when a new kind lacks
    // its case.
    return {};
}

} // namespace PasswordLogin
