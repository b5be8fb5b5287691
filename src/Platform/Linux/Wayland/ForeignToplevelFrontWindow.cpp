/*
 * Keeps a snapshot of the activated toplevel, built from Wayland events, and hands it out on
 * request. Session binds the manager through the registry, then gathers each toplevel's title, app
 * id and state; a done event confirms them and refresh() picks the activated one into active_.
 * Callbacks reach the Session through the data pointer they were registered with. Only active_ is
 * shared with callers of current(), under mutex_. Opening must succeed before a
 * ForeignToplevelFrontWindow is handed out, and closing destroys the proxies through the
 * connection.
 */
#include "Platform/Linux/Wayland/ForeignToplevelFrontWindow.h"

#include "Platform/Linux/Wayland/FrontWindowReport.h"
#include "Platform/Linux/Wayland/WaylandConnection.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

class ForeignToplevelFrontWindow::Session {
public:
    // The body runs before the members are destroyed, so the cleanup given to connection_ still
    // finds toplevels_ and manager_.
    ~Session() { close(); }

    bool open(const QByteArray& display)
    {
        return connection_.open(display, [this](wl_display* d) {
            wl_registry* registry = wl_display_get_registry(d);
            wl_registry_add_listener(registry, &registryListener, this);
            // This round trip lets global() see every interface offered at this moment, so a null
            // manager_ afterwards means the protocol is not there. The registry goes right after,
            // and a manager announced later is not noticed.
            wl_display_roundtrip(d);
            wl_registry_destroy(registry);
            if (manager_ == nullptr)
                return false;
            zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &managerListener, this);
            // The toplevels there now and their state arrive before we go on.
            wl_display_roundtrip(d);
            wl_display_roundtrip(d);
            return true;
        });
    }

    void close()
    {
        // Proxies belong to their display and must be destroyed before it is disconnected, which
        // is why this work is passed to the connection. Handles that closed earlier have already
        // left the list, and manager_ is null if finishedManager() destroyed it, so nothing is
        // destroyed twice.
        connection_.close([this] {
            for (Toplevel& toplevel : toplevels_)
                zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
            toplevels_.clear();
            if (manager_ != nullptr)
                zwlr_foreign_toplevel_manager_v1_destroy(manager_);
            manager_ = nullptr;
        });
    }

    std::optional<FrontWindow::Info> active() const
    {
        std::lock_guard lock(mutex_);
        return active_;
    }

private:
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        // What arrived since the last done event, and what that event confirmed.
        QString title, appId;
        bool activated = false;
        QString doneTitle, doneAppId;
        bool doneActivated = false;
    };

    // The pointer leads into the vector, so it holds only until the next push_back or erase. Null
    // means the handle is not in the list, and the event callbacks then ignore the event.
    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle)
    {
        for (Toplevel& toplevel : toplevels_) {
            if (toplevel.handle == handle)
                return &toplevel;
        }
        return nullptr;
    }

    // The activated toplevel after a change (at most one is activated on a seat).
    void refresh()
    {
        // Reads only the done fields, so a half-arrived update never shows. The text is cleaned
        // before the lock is taken, which keeps current() from waiting on it. With nothing
        // activated, active_ becomes empty.
        std::optional<FrontWindow::Info> info;
        for (const Toplevel& toplevel : toplevels_) {
            if (toplevel.doneActivated) {
                info = FrontWindowReport::read(toplevel.doneAppId, toplevel.doneTitle, 0);
                break;
            }
        }
        std::lock_guard lock(mutex_);
        active_ = info;
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<Session*>(data);
        // Binding above the offered version is a protocol error, and above 3 could bring events
        // handleListener has no slot for. An offer of 2 binds 2, an offer of 4 binds 3.
        if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && self->manager_ == nullptr)
            self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
    }
    // Empty handlers still need to exist: libwayland aborts when an event arrives for a null
    // listener slot.
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Session*>(data);
        // The values follow the field order of Toplevel. The entry is stored before the listener
        // is attached, so find() succeeds from the first event on; refresh() waits for done, as
        // nothing is confirmed yet.
        self->toplevels_.push_back({handle, {}, {}, false, {}, {}, false});
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, data);
    }
    static void finishedManager(void* data, zwlr_foreign_toplevel_manager_v1* manager)
    {
        auto* self = static_cast<Session*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        self->manager_ = nullptr;
    }

    static void title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* text)
    {
        if (Toplevel* toplevel = static_cast<Session*>(data)->find(handle))
            toplevel->title = QString::fromUtf8(text);
    }
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* text)
    {
        if (Toplevel* toplevel = static_cast<Session*>(data)->find(handle))
            toplevel->appId = QString::fromUtf8(text);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
    {
        Toplevel* toplevel = static_cast<Session*>(data)->find(handle);
        if (toplevel == nullptr)
            return;
        // Each event carries the whole set of states, so activation is cleared first and a missing
        // entry means it was lost. The array size is in bytes: 8 bytes are two entries.
        toplevel->activated = false;
        const auto* items = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            if (items[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                toplevel->activated = true;
        }
    }
    // Commits the pending fields together. If focus moves from A to B and A's done comes first,
    // active_ is empty until B's done arrives.
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Session*>(data);
        Toplevel* toplevel = self->find(handle);
        if (toplevel == nullptr)
            return;
        toplevel->doneTitle = toplevel->title;
        toplevel->doneAppId = toplevel->appId;
        toplevel->doneActivated = toplevel->activated;
        self->refresh();
    }
    // No done event follows a close, so refresh() is called here; otherwise active_ would go on
    // naming a window that is gone.
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* self = static_cast<Session*>(data);
        auto& list = self->toplevels_;
        list.erase(std::remove_if(list.begin(), list.end(), [handle](const Toplevel& t) { return t.handle == handle; }),
                   list.end());
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        self->refresh();
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    // libwayland keeps a pointer to a listener rather than a copy, so these tables are static. The
    // slots are matched by position and must stay in the protocol's event order.
    static constexpr wl_registry_listener registryListener{global, globalRemove};
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevel, finishedManager};
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener{title, appId, outputEnter, outputLeave,
                                                                             state, done, closed, parent};

    WaylandConnection connection_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::vector<Toplevel> toplevels_;
    // Guards active_ alone; mutable so that the const active() can lock it.
    mutable std::mutex mutex_;
    std::optional<FrontWindow::Info> active_;
};

std::unique_ptr<ForeignToplevelFrontWindow> ForeignToplevelFrontWindow::open(const QByteArray& display)
{
    auto session = std::make_unique<Session>();
    if (!session->open(display))
        return nullptr;
    // The constructor is private, which puts it out of reach of std::make_unique.
    return std::unique_ptr<ForeignToplevelFrontWindow>(new ForeignToplevelFrontWindow(std::move(session)));
}

ForeignToplevelFrontWindow::ForeignToplevelFrontWindow(std::unique_ptr<Session> session) : session_(std::move(session))
{
}

// Defined here because unique_ptr needs the complete Session to delete it, and the header only
// declares it.
ForeignToplevelFrontWindow::~ForeignToplevelFrontWindow() = default;

std::optional<FrontWindow::Info> ForeignToplevelFrontWindow::current()
{
    return session_->active();
}
