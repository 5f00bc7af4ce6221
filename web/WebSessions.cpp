/*
 * Gives each browser session a view number through a small slot table laid over memory the caller
 * owns. The constructor clears the table only when the mark is absent, so a later WebSessions on
 * the same store carries on with the old sessions. find() ages the used slots and refreshes the
 * one it hits; allocate() uses those ages to choose a slot to give up.
 */
#include "web/WebSessions.h"

#include "app/NetworkServers.h"

#include <cstring>
#include <sodium.h>

namespace web {

namespace {
// Marks a store whose table was initialised (a fresh store is all zeros).
constexpr std::uint32_t kStoreMark = 0x57534553u;
} // namespace

static_assert(sizeof(WebSessionStore::bytes) >= sizeof(std::uint32_t) * 4 +
                                                       sizeof(WebSessions::Slot) * WebSessions::kSlots,
              "the session store must hold the mark and the 13 slots");

WebSessions::WebSessions(WebSessionStore& store, std::function<std::int32_t()> randomId)
    : slots_(reinterpret_cast<Slot*>(store.bytes + 16)), randomId_(std::move(randomId)) {
    std::uint32_t mark = 0;
    std::memcpy(&mark, store.bytes, sizeof mark);
    if (mark != kStoreMark) {
        for (int i = 0; i < kSlots; ++i) {
            slots_[i] = {-1, -1, -1};
        }
        std::memcpy(store.bytes, &kStoreMark, sizeof kStoreMark);
    }
}

int WebSessions::find(std::int32_t id) {
    if (id == kRemoteSession) {
        return kRemoteView;
    }
    // Ageing stops at kMaxAge, so the count can't overflow into the negative range that means a
    // free slot.
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].age >= 0 && slots_[i].age < kMaxAge) {
            ++slots_[i].age;
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].id == id && slots_[i].view >= 0) {
            slots_[i].age = 0;
            return slots_[i].view;
        }
    }
    return -1;
}

std::int32_t WebSessions::allocate(int* viewOut) {
    int chosen = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].age < 0) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        chosen = 0;
        for (int i = 1; i < kSlots; ++i) {
            if (slots_[i].age > slots_[chosen].age) {
                chosen = i;
            }
        }
    }
    std::int32_t id = randomId_() & 0x7FFFFFFF;
    // Zero and ids already in the table are refused by counting up: 0x7FFFFFFF becomes 0, which
    // the next pass turns into 1.
    for (bool clash = true; clash;) {
        clash = false;
        for (int i = 0; i < kSlots; ++i) {
            if (slots_[i].id == id || id == 0) {
                id = id == 0x7FFFFFFF ? 0 : id + 1;
                clash = true;
                break;
            }
        }
    }
    // Slot 0 gets view 3 and slot 12 view 27, below the remote view 29. The old id of a reused
    // slot is gone, so find() then returns -1 for it.
    slots_[chosen] = {id, 2 * chosen + 3, 0};
    if (viewOut != nullptr) {
        *viewOut = slots_[chosen].view;
    }
    return id;
}

WebSessions::Slot WebSessions::slot(int index) const { return slots_[index]; }

void WebSessions::setAge(int index, std::int32_t age) { slots_[index].age = age; }

std::int32_t randomSessionId() {
    return static_cast<std::int32_t>(randombytes_uniform(0x7FFFFFFFu));
}

} // namespace web
