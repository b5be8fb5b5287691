/*
 * Reads and sets the Wayland clipboard over either data-control protocol, with pipes carrying the
 * bytes. A new selection arrives as events: ProtocolSession collects the offer's types, publishes
 * them under a new number, and the change count then moves in the QObject's thread. A read picks a
 * type from the published list, posts a request carrying that number and drains the pipe on the
 * calling thread. A write posts a source that keeps its bytes until the compositor cancels it.
 * Protocol objects belong to the event thread; the mutex guards the number and types that other
 * threads read.
 */
#include "Platform/Linux/Wayland/DataControlClipboard.h"

#include "Platform/Linux/Wayland/WaylandConnection.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMetaObject>

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A clipboard image larger than this is not read (the image decoder refuses more anyway).
constexpr qsizetype maxBytes = qsizetype(512) * 1024 * 1024;
// A source that sends nothing for this long, or takes longer than the whole, is given up on.
constexpr int stallMs = 2000;
// The whole limit is checked between polls, so a read can overrun it by one stall: a poll begun at
// 9.9 s may wait until 11.9 s.
constexpr int wholeMs = 10000;

// Order is preference: read() takes the first of these that the selection offers, so a source
// offering both TIFF and PNG is asked for PNG.
const QList<QByteArray> imageTypes{QByteArrayLiteral("image/png"), QByteArrayLiteral("image/tiff")};
// The names decoded as UTF-8 come ahead of STRING, so a selection offering STRING and text/plain
// is read as text/plain and keeps characters outside Latin-1.
const QList<QByteArray> textTypes{QByteArrayLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("UTF8_STRING"),
                                  QByteArrayLiteral("text/plain"), QByteArrayLiteral("STRING"),
                                  QByteArrayLiteral("TEXT")};
// What we offer for our text: every name a reader may ask for UTF-8 by (STRING means Latin-1).
const QList<QByteArray> ownTextTypes{QByteArrayLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("UTF8_STRING"),
                                     QByteArrayLiteral("text/plain"), QByteArrayLiteral("TEXT")};

// Writes our offer into a reader's pipe on a thread of its own, so that a reader that stops
// reading never holds up the event thread.
void sendBytes(int fd, std::shared_ptr<const QByteArray> bytes)
{
    // The shared pointer is captured by value: the source may be cancelled and erased while this
    // detached thread is still writing, and the bytes must outlive it.
    std::thread([fd, bytes] {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Counts what the pipe has taken. With a 64 KiB pipe and 200000 bytes, the first write may
        // take 65536, leaving 134464 for the next rounds. Empty bytes skip the loop, and the close
        // alone tells the reader that it has everything.
        qsizetype done = 0;
        while (done < bytes->size()) {
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, stallMs) <= 0)
                break;
            // Non-blocking mode matters here: a blocking write would wait until the entire
            // remainder was taken, and the poll timeout could no longer end a stalled transfer.
            const ssize_t n = ::write(fd, bytes->constData() + done, size_t(bytes->size() - done));
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    }).detach();
}

// The two protocols differ only in their names.
struct ExtProtocol {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    // Compared with the names the registry announces, so it must match the protocol's interface
    // name exactly.
    static constexpr const char* global = "ext_data_control_manager_v1";
    static const wl_interface* interface() { return &ext_data_control_manager_v1_interface; }
    static Device* device(Manager* m, wl_seat* s) { return ext_data_control_manager_v1_get_data_device(m, s); }
    static Source* source(Manager* m) { return ext_data_control_manager_v1_create_data_source(m); }
    static void listen(Device* d, const DeviceListener* l, void* data) { ext_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source* s, const SourceListener* l, void* data) { ext_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer* o, const OfferListener* l, void* data) { ext_data_control_offer_v1_add_listener(o, l, data); }
    static void offer(Source* s, const char* type) { ext_data_control_source_v1_offer(s, type); }
    static void select(Device* d, Source* s) { ext_data_control_device_v1_set_selection(d, s); }
    static void receive(Offer* o, const char* type, int fd) { ext_data_control_offer_v1_receive(o, type, fd); }
    static void destroy(Manager* m) { ext_data_control_manager_v1_destroy(m); }
    static void destroy(Device* d) { ext_data_control_device_v1_destroy(d); }
    static void destroy(Source* s) { ext_data_control_source_v1_destroy(s); }
    static void destroy(Offer* o) { ext_data_control_offer_v1_destroy(o); }
};

// Carries the same member names as ExtProtocol, since ProtocolSession is written against those
// names alone. A call added to one struct is needed in the other too. The listen and destroy
// overloads are told apart by the pointer type.
struct WlrProtocol {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr const char* global = "zwlr_data_control_manager_v1";
    static const wl_interface* interface() { return &zwlr_data_control_manager_v1_interface; }
    static Device* device(Manager* m, wl_seat* s) { return zwlr_data_control_manager_v1_get_data_device(m, s); }
    static Source* source(Manager* m) { return zwlr_data_control_manager_v1_create_data_source(m); }
    static void listen(Device* d, const DeviceListener* l, void* data) { zwlr_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source* s, const SourceListener* l, void* data) { zwlr_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer* o, const OfferListener* l, void* data) { zwlr_data_control_offer_v1_add_listener(o, l, data); }
    static void offer(Source* s, const char* type) { zwlr_data_control_source_v1_offer(s, type); }
    static void select(Device* d, Source* s) { zwlr_data_control_device_v1_set_selection(d, s); }
    static void receive(Offer* o, const char* type, int fd) { zwlr_data_control_offer_v1_receive(o, type, fd); }
    static void destroy(Manager* m) { zwlr_data_control_manager_v1_destroy(m); }
    static void destroy(Device* d) { zwlr_data_control_device_v1_destroy(d); }
    static void destroy(Source* s) { zwlr_data_control_source_v1_destroy(s); }
    static void destroy(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }
};

} // namespace

// What the clipboard needs of either protocol; the event thread's state lives behind it.
class DataControlClipboard::Session {
public:
    // Virtual because DataControlClipboard owns the session through this base, and deleting it
    // must reach the derived teardown.
    virtual ~Session() = default;
    virtual bool open(const QByteArray& display) = 0;
    virtual void close() = 0;
    bool alive() const { return connection.alive(); }

    // The current selection's types and its number; read on any thread.
    std::pair<quint64, QList<QByteArray>> selection() const
    {
        // Number and types are copied under one lock, so that the pair always describes the same
        // selection.
        std::lock_guard lock(mutex);
        return {generation, types};
    }
    // Asks the selection numbered `number` for `type` into fd (closed in every case).
    virtual void receive(quint64 number, const QByteArray& type, int fd) = 0;
    // Makes `bytes` the clipboard's content under each of `types`. The bytes are shared rather
    // than copied, because several readers may be served from them at once.
    virtual void select(const QList<QByteArray>& types, std::shared_ptr<const QByteArray> bytes) = 0;

    // Called on the event thread after each new selection but the one found at start.
    std::function<void()> changed;

protected:
    // Records a new selection, including an empty list when the clipboard was cleared. The lock is
    // dropped before the callback runs, so a callback that calls selection() does not deadlock on
    // the mutex.
    void publish(QList<QByteArray> offered)
    {
        {
            std::lock_guard lock(mutex);
            ++generation;
            types = std::move(offered);
        }
        if (started && changed)
            changed();
    }

    // Set once open() has taken in what was there at start (not every compositor sends a
    // first selection when the clipboard is empty); what comes later is a change.
    bool started = false;

    WaylandConnection connection;
    mutable std::mutex mutex;
    // Changes in publish() alone, which the selection event calls. That is why receive() can
    // compare it on the event thread without taking the lock.
    quint64 generation = 0;
    QList<QByteArray> types;
};

namespace {

// One session for both protocols, with P supplying the types and calls. The static handlers are C
// callbacks: each gets the session back from its data pointer.
template <class P>
class ProtocolSession : public DataControlClipboard::Session {
public:
    // Closes here and not in the base: teardown() uses this class's members, which are gone by the
    // time the base destructor runs.
    ~ProtocolSession() override { close(); }

    bool open(const QByteArray& display) override
    {
        // Two round trips are needed. The first brings the registry's globals, without which there
        // is no manager or seat to make a device from; the second brings the selection that exists
        // at start. A missing manager or seat undoes what was bound and fails the open.
        return connection.open(display, [this](wl_display* d) {
            wl_registry* registry = wl_display_get_registry(d);
            wl_registry_add_listener(registry, &registryListener, this);
            wl_display_roundtrip(d);
            wl_registry_destroy(registry);
            if (manager_ == nullptr || seat_ == nullptr) {
                teardown();
                return false;
            }
            device_ = P::device(manager_, seat_);
            P::listen(device_, &deviceListener, this);
            // The first selection event (what is there at start) arrives before we go on.
            wl_display_roundtrip(d);
            // Set after the second round trip, so the selection found there gets a number but
            // raises no change notice.
            started = true;
            return true;
        });
    }

    void close() override
    {
        connection.close([this] { teardown(); });
    }

    void receive(quint64 number, const QByteArray& type, int fd) override
    {
        // The number is compared again on the event thread because the selection may have moved
        // on. If the caller saw 7 and a new copy made it 8, current_ is another offer that may
        // lack this type; the pipe is then closed unasked and the reader meets its end at once.
        const bool posted = connection.run([this, number, type, fd] {
            if (current_ != nullptr && number == generation)
                P::receive(current_, type.constData(), fd);
            ::close(fd);
        });
        // A refused task never runs its own close. Without this one the write end would stay open,
        // and read() would wait out its stall limit instead of seeing the end.
        if (!posted)
            ::close(fd);
    }

    void select(const QList<QByteArray>& offered, std::shared_ptr<const QByteArray> bytes) override
    {
        // The caller's arguments are captured by value, as the task may run after select() has
        // returned.
        connection.run([this, offered, bytes] {
            if (device_ == nullptr)
                return;
            typename P::Source* source = P::source(manager_);
            // Stored before it is offered, so that send() finds the bytes when a reader asks. The
            // types must all be announced before the source becomes the selection: the protocol
            // refuses an offer made after that.
            sources_.push_back({source, offered, bytes});
            P::listen(source, &sourceListener, this);
            for (const QByteArray& type : offered)
                P::offer(source, type.constData());
            P::select(device_, source);
        });
    }

private:
    // A source we created, with what send() needs to answer for it. It stays listed until the
    // compositor cancels it or the session is torn down.
    struct OwnSource {
        typename P::Source* source;
        QList<QByteArray> types;
        std::shared_ptr<const QByteArray> bytes;
    };

    // Destroys offers and sources before the device, and the device before the manager and seat it
    // came from. Each handle is nulled and each list emptied, so a second run finds nothing to do;
    // open() uses it for a half-finished start as well.
    void teardown()
    {
        for (auto& [offer, types] : pending_)
            P::destroy(offer);
        pending_.clear();
        if (current_ != nullptr)
            P::destroy(current_);
        current_ = nullptr;
        for (OwnSource& own : sources_)
            P::destroy(own.source);
        sources_.clear();
        if (device_ != nullptr)
            P::destroy(device_);
        device_ = nullptr;
        if (manager_ != nullptr)
            P::destroy(manager_);
        manager_ = nullptr;
        if (seat_ != nullptr)
            wl_seat_destroy(seat_);
        seat_ = nullptr;
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<ProtocolSession*>(data);
        // The first match is kept and later ones are ignored, so with several seats the clipboard
        // followed is that of the first one announced.
        if (std::strcmp(interface, P::global) == 0 && self->manager_ == nullptr)
            self->manager_ = static_cast<typename P::Manager*>(wl_registry_bind(registry, name, P::interface(), 1));
        else if (std::strcmp(interface, "wl_seat") == 0 && self->seat_ == nullptr)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 2u)));
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    // Introduces an offer whose types follow as events of their own. The listener has to be
    // attached inside this handler, or those events would be dispatched with nobody to record
    // them.
    static void dataOffer(void* data, typename P::Device*, typename P::Offer* offer)
    {
        auto* self = static_cast<ProtocolSession*>(data);
        self->pending_.push_back({offer, {}});
        P::listen(offer, &offerListener, data);
    }
    static void offered(void* data, typename P::Offer* offer, const char* type)
    {
        auto* self = static_cast<ProtocolSession*>(data);
        for (auto& [known, types] : self->pending_) {
            if (known == offer)
                types.append(QByteArray(type));
        }
    }
    // Takes the offer out of those introduced but not yet placed; its types come along.
    QList<QByteArray> take(typename P::Offer* offer)
    {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->first == offer) {
                QList<QByteArray> types = std::move(it->second);
                pending_.erase(it);
                return types;
            }
        }
        return {};
    }
    // The previous offer is destroyed here, as the protocol asks once a new selection arrives. A
    // null offer means an empty clipboard: it is published too, so readers stop seeing the old
    // types.
    static void selection(void* data, typename P::Device*, typename P::Offer* offer)
    {
        auto* self = static_cast<ProtocolSession*>(data);
        if (self->current_ != nullptr)
            P::destroy(self->current_);
        self->current_ = offer;
        QList<QByteArray> types = offer != nullptr ? self->take(offer) : QList<QByteArray>();
        self->publish(std::move(types));
    }
    static void primarySelection(void* data, typename P::Device*, typename P::Offer* offer)
    {
        // The middle-click selection is not the clipboard.
        auto* self = static_cast<ProtocolSession*>(data);
        if (offer != nullptr) {
            // The return value is dropped on purpose: the call is for removing the entry, since
            // teardown() would otherwise destroy this offer a second time.
            self->take(offer);
            P::destroy(offer);
        }
    }
    static void finished(void* data, typename P::Device*)
    {
        // The seat went away: nothing more will come.
        auto* self = static_cast<ProtocolSession*>(data);
        // With device_ null, a later select() returns early and teardown() does not destroy it
        // again.
        P::destroy(self->device_);
        self->device_ = nullptr;
    }
    // Answers a reader of our own selection. The descriptor is ours to close: sendBytes() takes
    // that over on a match, and otherwise closing it gives the reader an empty result instead of a
    // hang.
    static void send(void* data, typename P::Source* source, const char* type, int32_t fd)
    {
        auto* self = static_cast<ProtocolSession*>(data);
        for (const OwnSource& own : self->sources_) {
            if (own.source == source && own.types.contains(QByteArray(type))) {
                sendBytes(fd, own.bytes);
                return;
            }
        }
        ::close(fd);
    }
    // Another selection took over from this source. Transfers already running keep their own hold
    // on the bytes and go on to their end.
    static void cancelled(void* data, typename P::Source* source)
    {
        auto* self = static_cast<ProtocolSession*>(data);
        for (auto it = self->sources_.begin(); it != self->sources_.end(); ++it) {
            if (it->source == source) {
                self->sources_.erase(it);
                break;
            }
        }
        P::destroy(source);
    }

    // The listener tables are static because libwayland keeps a pointer to them, not a copy. Their
    // order must follow the events' order in the protocol.
    static constexpr wl_registry_listener registryListener{global, globalRemove};
    static constexpr typename P::DeviceListener deviceListener{dataOffer, selection, finished, primarySelection};
    static constexpr typename P::OfferListener offerListener{offered};
    static constexpr typename P::SourceListener sourceListener{send, cancelled};

    typename P::Manager* manager_ = nullptr;
    wl_seat* seat_ = nullptr;
    typename P::Device* device_ = nullptr;
    typename P::Offer* current_ = nullptr;
    // Offers introduced but not yet assigned to a selection, with the types heard so far. take()
    // moves them out.
    std::vector<std::pair<typename P::Offer*, QList<QByteArray>>> pending_;
    // Can hold more than one: after a second select() the earlier source remains until its
    // cancelled event comes.
    std::vector<OwnSource> sources_;
};

} // namespace

std::unique_ptr<DataControlClipboard> DataControlClipboard::open(Protocol protocol, const QByteArray& display,
                                                                 QObject* parent)
{
    // The object is made after the session opens, so a DataControlClipboard never exists without a
    // session that opened. On failure the session's destructor closes what was begun.
    std::unique_ptr<Session> session;
    if (protocol == Protocol::ext)
        session = std::make_unique<ProtocolSession<ExtProtocol>>();
    else
        session = std::make_unique<ProtocolSession<WlrProtocol>>();
    if (!session->open(display))
        return nullptr;
    return std::unique_ptr<DataControlClipboard>(new DataControlClipboard(std::move(session), parent));
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Session> session, QObject* parent)
    : Clipboard(parent), session_(std::move(session))
{
    session_->changed = [this] {
        // Queued, so count_ is written and changed() emitted in this object's own thread; count_
        // therefore needs no lock. Two quick copies queue two calls and move the count by 2.
        QMetaObject::invokeMethod(
            this,
            [this] {
                ++count_;
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    };
}

DataControlClipboard::~DataControlClipboard()
{
    // The event thread ends before the object its notices are queued to.
    session_->close();
}

bool DataControlClipboard::alive() const
{
    return session_->alive();
}

// Blocks the calling thread until the owner closes the pipe or a limit is reached. It returns the
// chosen type with the bytes, because callers decode by type. A transfer cut short by time, size
// or error yields nothing, never a partial result.
std::optional<std::pair<QByteArray, QByteArray>> DataControlClipboard::read(const QList<QByteArray>& wanted) const
{
    const auto [number, offered] = session_->selection();
    QByteArray type;
    for (const QByteArray& candidate : wanted) {
        if (offered.contains(candidate)) {
            type = candidate;
            break;
        }
    }
    if (type.isEmpty())
        return std::nullopt;
    // Close-on-exec keeps a child process from inheriting the write end, which would hold the pipe
    // open and hide its end.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    // Hands over the write end, which receive() closes on each path. Our own copy must go, since
    // the end of the pipe is seen when the last write end closes.
    session_->receive(number, type, fds[1]);

    QByteArray bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wholeMs);
    bool complete = false;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, stallMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        // Zero bytes read is the end of the pipe, the one outcome that counts as complete.
        if (n == 0) {
            complete = true;
            break;
        }
        // Checked before appending, so the array never grows past the limit; exactly maxBytes is
        // still accepted.
        if (bytes.size() + n > maxBytes)
            break;
        bytes.append(buffer, n);
    }
    ::close(fds[0]);
    if (!complete)
        return std::nullopt;
    return std::make_pair(type, bytes);
}

bool DataControlClipboard::offersImage() const
{
    // The offer's types only: no bytes are asked for.
    const QList<QByteArray> offered = session_->selection().second;
    for (const QByteArray& type : imageTypes)
        if (offered.contains(type))
            return true;
    return false;
}

std::optional<Clipboard::EncodedImage> DataControlClipboard::image() const
{
    const auto found = read(imageTypes);
    // An empty transfer counts as no image. It is also what a request for a superseded selection
    // gives.
    if (!found || found->second.isEmpty())
        return std::nullopt;
    return EncodedImage{found->second, found->first == "image/png" ? QByteArrayLiteral("png") : QByteArrayLiteral("tiff")};
}

std::optional<QString> DataControlClipboard::text() const
{
    const auto found = read(textTypes);
    if (!found)
        return std::nullopt;
    // STRING is Latin-1 by its X11 heritage; the others are UTF-8.
    if (found->first == "STRING")
        return QString::fromLatin1(found->second);
    return QString::fromUtf8(found->second);
}

void DataControlClipboard::offer(const QList<QByteArray>& types, const QByteArray& bytes)
{
    // One copy is shared by every reader; the caller's array need not outlive the call.
    session_->select(types, std::make_shared<const QByteArray>(bytes));
}

void DataControlClipboard::writeText(const QString& text)
{
    offer(ownTextTypes, text.toUtf8());
}

// Encodes once, on the calling thread, before anything is offered: a failed encoding leaves the
// clipboard as it was.
void DataControlClipboard::writeImage(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return;
    offer({QByteArrayLiteral("image/png")}, png);
}
