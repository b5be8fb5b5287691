/*
 * Each public getter hands the bundle found in the executable's directory to a rule that works on
 * the JSON object alone: an unusable address becomes the placeholder, a missing key empty bytes.
 */
#include "WebService/ServiceConfig.h"

#include "Platform/AppInfo.h"
#include "Storage/Json.h"

#include <QUrl>

namespace ServiceConfig {

QString serviceAddressFrom(const QJsonObject& bundle)
{
    const std::optional<QString> text = Json::toString(bundle.value(QLatin1String("service")));
    if (text) {
        const QUrl url(*text, QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && !url.host().isEmpty())
            return *text;
    }
    return QString::fromLatin1(placeholderAddress);
}

QByteArray updatePublicKeyFrom(const QJsonObject& bundle)
{
    if (!AppInfo::runsAsBundleFrom(bundle))
        return {};
    // The key stays Base64 text here; nothing checks that it decodes.
    return Json::toString(bundle.value(QLatin1String("updateKey"))).value_or(QString()).toLatin1();
}

QString serviceAddress()
{
    return serviceAddressFrom(AppInfo::readBundle(AppInfo::executableDirectory()));
}

QByteArray updatePublicKey()
{
    return updatePublicKeyFrom(AppInfo::readBundle(AppInfo::executableDirectory()));
}

} // namespace ServiceConfig
