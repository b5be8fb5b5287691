// Reading the web service's replies: the first two bytes give the HTTP status, the rest is
// the body. An update answer that decodes must encode and decode to itself; a failure must
// always carry a status that matches the reply.
#include "Feedback/FeedbackReply.h"
#include "Updates/UpdateInfo.h"
#include "WebService/WebServiceClient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    ServiceReply reply;
    reply.delivered = true;
    reply.status = (data[0] << 8 | data[1]) % 600;
    reply.body = QByteArray(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    const auto info = WebServiceClient::read<UpdateInfo>(reply);
    if (const auto* value = std::get_if<UpdateInfo>(&info)) {
        if (UpdateInfo::fromObject(value->toObject()) != *value)
            std::abort();
    } else if (std::get<WebServiceClient::Failure>(info).status != reply.status) {
        std::abort();
    }
    const auto ok = WebServiceClient::read<FeedbackReply>(reply);
    if (const auto* failure = std::get_if<WebServiceClient::Failure>(&ok); failure && failure->status != reply.status)
        std::abort();
    return 0;
}
