#include "Servers/PasswordLoginTranscript.h"

#include <algorithm>

namespace PasswordLogin {

void Transcript::append(const QString& text)
{
    QStringView rest(text);
    // Once the head is cut (it may stop short of keep_ before a surrogate pair), it takes
    // nothing more, or later text would land before earlier text.
    if (head_.size() < keep_ && tail_.isEmpty() && dropped_ == 0) {
        qsizetype room = keep_ - head_.size();
        // Never end the head inside a surrogate pair.
        if (room < rest.size() && room > 0 && rest[room - 1].isHighSurrogate())
            --room;
        head_.append(rest.left(room));
        rest = rest.mid(std::min(room, rest.size()));
        if (rest.isEmpty())
            return;
    }
    tail_.append(rest);
    // Trim the tail in batches so appends stay cheap.
    if (tail_.size() > 2 * keep_) {
        qsizetype cut = tail_.size() - keep_;
        if (tail_[cut].isLowSurrogate())
            ++cut;
        tail_.remove(0, cut);
        dropped_ += cut;
    }
}

void Transcript::clear()
{
    head_.clear();
    tail_.clear();
    dropped_ = 0;
}

QString Transcript::text() const
{
    qsizetype cut = 0;
    if (tail_.size() > keep_) {
        cut = tail_.size() - keep_;
        if (tail_[cut].isLowSurrogate())
            ++cut;
    }
    const qsizetype left = dropped_ + cut;
    if (left == 0)
        return head_ + tail_;
    return head_ + QStringLiteral("\n…（中间 %1 个字符未保留）…\n").arg(left) + tail_.mid(cut);
}

} // namespace PasswordLogin
