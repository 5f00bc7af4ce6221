#pragma once
// Versions of a settings record handed from the settings side to the audio
// threads without a lock and without waiting.
//
// The settings side writes only its staged copy (under the parameter set's
// settings lock) and publishes it: its values are copied into a copy no block
// holds, which then becomes the newest version. At a block start the audio
// side latches the newest version and reads it until the block ends, so a
// block never sees two versions and never a half-written one. A copy is
// written again only after every block that latched it has released it; with
// no copy free the publish stays pending and is retried by the next publish
// or frame (publishPending): the settings side never waits on an audio thread.
//
// All copies are made at construction, each with its own storage; a publish
// copies values through `copyValues(T& to, const T& from)`, never pointers.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

template <typename T, int Copies = 4>
class PublishedVersions {
    static_assert(Copies >= 3, "one live, one held by a block, one to write");

public:
    /// `make()` returns a std::unique_ptr<T> with the record's defaults; it is
    /// called once for the staged copy and once per published copy. Every
    /// copy starts out equal to the staged one, and copy 0 is the newest.
    template <typename Make>
    explicit PublishedVersions(Make make) : staged_(make()) {
        for (auto& c : copies_)
            c = make();
    }
    PublishedVersions(const PublishedVersions&) = delete;
    PublishedVersions& operator=(const PublishedVersions&) = delete;

    /// The copy the settings side writes (settings lock held).
    T& staged() { return *staged_; }
    const T& staged() const { return *staged_; }

    /// Copies the staged values into a free copy and makes it the newest.
    /// False when every other copy is still held: the publish is then pending.
    bool publish() {
        const int live = newest_.load();
        for (int i = 0; i < Copies; ++i) {
            if (i == live || holders_[i].load() != 0)
                continue;
            copyValues(*copies_[i], *staged_);
            newest_.store(i);
            version_.fetch_add(1);
            pending_.store(false);
            return true;
        }
        if (!pending_.exchange(true))
            pendingCount_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    /// Runs a pending publish (the next commit or frame); true when none is left.
    bool publishPending() { return !pending_.load() || publish(); }
    bool pending() const { return pending_.load(); }
    /// Publishes that had to wait for a free copy.
    std::uint64_t pendingCount() const { return pendingCount_.load(std::memory_order_relaxed); }
    /// Number of versions made newest so far.
    std::uint64_t version() const { return version_.load(); }

    /// Audio side, at a block start: the newest version, held (slot in
    /// `slot`) until release(slot). Lock- and allocation-free.
    const T& acquire(int& slot) {
        for (;;) {
            const int i = newest_.load();
            holders_[i].fetch_add(1);
            if (newest_.load() == i) {
                slot = i;
                return *copies_[i];
            }
            holders_[i].fetch_sub(1); // replaced meanwhile: take the newer one
        }
    }
    /// Audio side, at the block's end.
    void release(int slot) {
        if (slot >= 0 && slot < Copies)
            holders_[slot].fetch_sub(1);
    }

private:
    std::unique_ptr<T> staged_;
    std::array<std::unique_ptr<T>, Copies> copies_;
    std::array<std::atomic<int>, Copies> holders_{};
    std::atomic<int> newest_{0};
    std::atomic<bool> pending_{false};
    std::atomic<std::uint64_t> pendingCount_{0};
    std::atomic<std::uint64_t> version_{0};
};

/// What one block holds: the version latched at its start, released at its
/// end (or when the next block latches). Used by one thread.
template <typename T, int Copies>
class BlockLatch {
public:
    explicit BlockLatch(PublishedVersions<T, Copies>& versions) : versions_(versions) {}
    ~BlockLatch() { end(); }
    BlockLatch(const BlockLatch&) = delete;
    BlockLatch& operator=(const BlockLatch&) = delete;

    /// Block start: releases what the last block held and latches the newest.
    const T& begin() {
        end();
        current_ = &versions_.acquire(slot_);
        return *current_;
    }
    /// Block end.
    void end() {
        if (current_ != nullptr) {
            versions_.release(slot_);
            current_ = nullptr;
            slot_ = -1;
        }
    }
    /// The version of the running block (null between blocks).
    const T* current() const { return current_; }

private:
    PublishedVersions<T, Copies>& versions_;
    const T* current_ = nullptr;
    int slot_ = -1;
};
