// The JSON records of the data directory (settings.json, state.json with its servers, shots,
// uploads and probe records, seq.json): whatever a file holds, what the program writes back
// reads back whole and writes the same bytes again, so one save never loses the next read.
#include "FuzzCheck.h"

#include "Core/LocalSystem.h"
#include "Storage/DayCounter.h"
#include "Storage/Json.h"
#include "Storage/ProbeRecord.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"
#include "Storage/SetupState.h"
#include "Storage/Shot.h"
#include "Storage/StateFile.h"
#include "Storage/Upload.h"

namespace {

QJsonObject reread(const QByteArray& written)
{
    QString error;
    const std::optional<QJsonObject> object = Json::decodeObject(written, &error);
    FUZZ_CHECK(object.has_value(), error + QLatin1Char('\n') + QString::fromUtf8(written));
    return *object;
}

// Tolerant records: every object reads into some value.
template <typename Record, typename Read>
void tolerant(const QJsonObject& object, Read read)
{
    QStringList firstLosses;
    const Record first = read(object, &firstLosses);
    const QByteArray written = Json::encode(first.toJson());
    QStringList losses;
    const Record again = read(reread(written), &losses);
    FUZZ_CHECK(losses.isEmpty(), losses.join(QStringLiteral("; ")) + QLatin1Char('\n') + QString::fromUtf8(written));
    const QByteArray rewritten = Json::encode(again.toJson());
    FUZZ_CHECK(rewritten == written, QString::fromUtf8(written) + QStringLiteral("\n-- then --\n") + QString::fromUtf8(rewritten));
}

// Strict records: what was read once reads again.
template <typename Record, typename Read>
void strict(const QJsonValue& value, Read read)
{
    const std::optional<Record> first = read(value);
    if (!first)
        return;
    const QByteArray written = Json::encode(first->toJson());
    const std::optional<Record> again = read(reread(written));
    FUZZ_CHECK(again.has_value(), QString::fromUtf8(written));
    const QByteArray rewritten = Json::encode(again->toJson());
    FUZZ_CHECK(rewritten == written, QString::fromUtf8(written) + QStringLiteral("\n-- then --\n") + QString::fromUtf8(rewritten));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const std::optional<QJsonObject> object = Json::decodeObject(input);
    if (!object)
        return 0;

    tolerant<StateFile>(*object, [](const QJsonObject& o, QStringList* losses) { return StateFile::fromJson(o, losses); });
    // No server whose host or port fails the address rules is ever loaded.
    for (const Server& server : StateFile::fromJson(*object).servers)
        FUZZ_CHECK(!server.addressFault(), server.idText());
    // A shot whose time does not read is reported and never written back (the state file drops it).
    if (Shot::fromJson(*object).ts.isValid())
        tolerant<Shot>(*object, [](const QJsonObject& o, QStringList* losses) { return Shot::fromJson(o, losses); });
    tolerant<Server>(*object, [](const QJsonObject& o, QStringList*) { return Server::fromJson(o); });
    tolerant<SetupState>(*object, [](const QJsonObject& o, QStringList*) { return SetupState::fromJson(o); });
    tolerant<Settings>(*object, [](const QJsonObject& o, QStringList* losses) {
        static const Settings defaults = Settings::defaultsFor(
            {QStringLiteral("fuzz"), QStringLiteral("/home/fuzz"), [] { return QStringLiteral("fuzz-host"); }});
        return Settings::fromJson(o, defaults, losses);
    });
    strict<Upload>(*object, [](const QJsonValue& v) { return Upload::fromJson(v); });
    strict<ProbeRecord>(*object, [](const QJsonValue& v) { return ProbeRecord::fromJson(v); });
    strict<DayCounter>(*object, [](const QJsonValue& v) { return DayCounter::fromJson(v.toObject()); });

    // Dates: one that reads is written in the form that reads back to the same instant.
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (const auto date = Json::toDate(it.value())) {
            const auto again = Json::parseDate(Json::formatDate(*date));
            FUZZ_CHECK(again == date, it.value().toString() + QStringLiteral(" -> ") + Json::formatDate(*date));
        }
    }
    return 0;
}
