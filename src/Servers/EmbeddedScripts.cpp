#include "Servers/EmbeddedScripts.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>

namespace EmbeddedScripts {
namespace {

QMutex overrideMutex;
QString overrideDirectory;

} // namespace

std::optional<QString> load(const QString& name)
{
    static const QRegularExpression plainName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+")));
    if (!plainName.match(name).hasMatch() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return std::nullopt;

    QString folder;
    {
        QMutexLocker lock(&overrideMutex);
        folder = overrideDirectory;
    }
    const QString path = folder.isEmpty() ? QStringLiteral(":/resources/") + name : QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void setOverrideDirectory(const QString& directory)
{
    QMutexLocker lock(&overrideMutex);
    overrideDirectory = directory;
}

} // namespace EmbeddedScripts
