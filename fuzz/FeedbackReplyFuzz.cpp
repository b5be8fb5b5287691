// Reading the service's answer to a feedback upload: the first two bytes give the HTTP status,
// the rest is the body. A report number comes only from a successful status whose body is an
// answer that does not say "ok": false; every failure carries a message to show.
#include "Feedback/FeedbackUpload.h"
#include "Feedback/FeedbackReply.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    ServiceReply reply;
    reply.delivered = data[0] != 0xFF;
    reply.status = (data[0] << 8 | data[1]) % 600;
    reply.body = QByteArray(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    const auto outcome = FeedbackUpload::outcome(reply);
    const std::optional<FeedbackReply> parsed = FeedbackReply::fromJson(reply.body);
    if (const auto* id = std::get_if<qint64>(&outcome)) {
        if (!reply.delivered || reply.status < 200 || reply.status > 299 || !parsed || parsed->ok == false ||
            *id != parsed->id.value_or(0))
            std::abort();
    } else if (reply.delivered && reply.status >= 200 && reply.status <= 299 && parsed && parsed->ok == false &&
               std::get<WebServiceClient::Failure>(outcome).message.trimmed().isEmpty()) {
        std::abort();
    }
    return 0;
}
