/*
 * Pairs each updater failure's kind, which code can branch on, with a finished Chinese sentence
 * for the user. The constructor is private, so outside code gets a new error from these factories
 * and the pairing stays in one place. The status field keeps its default, valid, except where
 * badSignature sets it.
 */
#include "Updates/UpdateError.h"

#include <cerrno>
#include <cstring>

UpdateError UpdateError::incompleteInfo()
{
    return {Kind::incompleteInfo, QStringLiteral("更新信息不完整")};
}

UpdateError UpdateError::transfer(const QString& description)
{
    return {Kind::transfer, description};
}

UpdateError UpdateError::httpStatus(int status)
{
    return {Kind::httpStatus, QStringLiteral("服务器返回 %1").arg(status)};
}

UpdateError UpdateError::fileSystem(const QString& description)
{
    return {Kind::fileSystem, description};
}

UpdateError UpdateError::fileSystem(const QString& path, int error)
{
    // A full disk and a used-up quota ask the same of the user, so both drop the path and system
    // text for the diskFull message.
    if (error == ENOSPC || error == EDQUOT)
        return diskFull();
    return fileSystem(path + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(error)));
}

UpdateError UpdateError::hashMismatch()
{
    return {Kind::hashMismatch, QStringLiteral("下载的更新包校验不对（可能没下完整），稍后会自动重试")};
}

UpdateError UpdateError::sizeMismatch()
{
    return {Kind::sizeMismatch, QStringLiteral("下载的更新包比公布的大小还大，已丢弃")};
}

UpdateError UpdateError::diskFull()
{
    return {Kind::diskFull, QStringLiteral("磁盘空间不够，放不下更新包，请腾出空间后再试")};
}

UpdateError UpdateError::extractFailed()
{
    return {Kind::extractFailed, QStringLiteral("解压更新包失败")};
}

UpdateError UpdateError::badBundleInfo()
{
    return {Kind::badBundleInfo, QStringLiteral("更新包里的版本信息不对")};
}

UpdateError UpdateError::unreadableSignature()
{
    return {Kind::unreadableSignature, QStringLiteral("读不到更新包的签名")};
}

UpdateError UpdateError::noTrustedKey()
{
    return {Kind::noTrustedKey, QStringLiteral("读不到当前 Yendar 的签名要求")};
}

UpdateError UpdateError::badSignature(SignatureStatus status)
{
    // The status goes in twice: as a number in the text, so changedEntry shows as （6）, and as a
    // field for callers.
    return {Kind::badSignature, QStringLiteral("更新包的签名不对（%1），已丢弃").arg(static_cast<int>(status)), status};
}

UpdateError UpdateError::notInstallable()
{
    return {Kind::notInstallable, QStringLiteral("这个 Yendar 不是从它的安装目录运行的，不能自动替换")};
}
