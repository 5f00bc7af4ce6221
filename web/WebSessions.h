#pragma once
// The web server's session table: 13 slots of {id, view, age}. Slot k uses
// view 2k + 3 (and its partner view 2k + 4); the remote-control session -1
// uses view 29. A new browser takes a never used slot, or else the one looked
// up least recently (age counts lookups, not time).
//
// The table lives in the application's WebSessionStore, so sessions survive
// a re-created server. Called under the server lock only.

#include <cstdint>
#include <functional>

struct WebSessionStore;

namespace web {

class WebSessions {
public:
    static constexpr int kSlots = 13;
    static constexpr int kRemoteSession = -1;
    static constexpr int kRemoteView = 29;
    static constexpr std::int32_t kMaxAge = 2147483632;

    struct Slot {
        std::int32_t id;
        std::int32_t view;
        std::int32_t age;
    };

    /// Uses `store` (cleared to free slots the first time it is seen).
    /// `randomId` yields non-negative candidate ids.
    WebSessions(WebSessionStore& store, std::function<std::int32_t()> randomId);

    /// The view of session `id`, or -1; every used slot ages by one (not for -1).
    int find(std::int32_t id);
    /// Creates a session and returns its id; `viewOut` receives its view.
    std::int32_t allocate(int* viewOut = nullptr);

    Slot slot(int index) const;
    /// Sets a slot's age (tests of the saturation).
    void setAge(int index, std::int32_t age);

private:
    Slot* slots_;
    std::function<std::int32_t()> randomId_;
};

/// A uniformly drawn non-negative id from the system's random source.
std::int32_t randomSessionId();

} // namespace web
