#pragma once
// Parameters of particular widgets: a web link (PLink), the item count of a
// variable-length list (PListManager), the status of a drift-compensating
// resampler (PResample) and the codec's error list (PKorvanKoekError).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "params/PInt.h"
#include "params/Param.h"

/// A web address path shown as a link (settings upload and download).
class PLink : public Param {
public:
    /// Instance n > 0 prefixes the path with "/instance" and n + 1.
    PLink(ParamOwner* owner, char* textBuffer, int id, int instance, const char* path, bool upload,
          const ParamNamesRecord& names);
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;

    std::string targetPath;
    std::uint8_t upload;
};

/// The item count of a list the parameter set keeps (schedule entries, codec
/// destinations, EON entries). Inserts and removes items on a view's request
/// and keeps the items in step through three actions of the parameter set.
class PListManager : public PInt {
public:
    struct Actions {
        std::function<void(int index)> clearItem = [](int) {};
        std::function<void(int from, int to)> moveItem = [](int, int) {};
        std::function<void(int index, bool active)> setItemActive = [](int, bool) {};
    };

    PListManager(ParamOwner* owner, char* textBuffer, int id, int firstEditable, int minimumCount,
                 int maximumCount, long long sliderFullScale, long long defaultCount,
                 const ShortCodeRecord& codes, const NamePairRecord& section,
                 const NamePairRecord& key, const char* label, Actions actions);

    static bool isTypeOf(const void*, const Param* p);

    bool setValue(long long count) override;
    bool restoreStoredValue(int mode, bool notify) override;
    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool isOfOwnType() override { return type == 52; }

    void insertItem(int view, int index);
    void removeItem(int view, int index);
    /// Moves the items in use to the front of the list.
    void compact();
    /// Marks item `index` as holding data (the synchronisation passes).
    void markItemInUse(int index);

    std::int32_t firstEditable;
    Actions actions;
    std::unique_ptr<std::uint8_t[]> inUse;
    long long inUseCount;
    std::uint8_t compacted = 0;

private:
    void changeCount(long long count);
};

/// The status of a drift-compensating resampler for the fill and rate meters.
class PResample : public Param {
public:
    PResample(ParamOwner* owner, char* textBuffer, int id, const ParamNamesRecord& names,
              Param* toleranceA = nullptr, Param* toleranceB = nullptr);
    static bool isTypeOf(const void*, const Param* p);

    bool isRunning() const { return running != 0; }
    float getFillLevel() const { return fillLevel; }
    float getRateDeviation() const { return rate; }
    /// Out of tolerance: |rate - 1| above the tolerance link's value, or a ratio
    /// other than 1 without links; false while the enabled flag is clear.
    bool isRateOutOfRange() const;

    /// The resampler's status as the view shows it: whether it corrects, its
    /// own correction, the buffer fill (1.0 on target), the rate it runs at
    /// against the reference, and the measured clock ratio and its share.
    struct Status {
        bool running = false;
        float ratio = 1.0f;
        float fillLevel = 1.0f;
        float rate = 1.0f;
        float further[2] = {1.0f, 1.0f};
    };
    /// Takes `s` (the enabled flag follows running); true when any value
    /// differed. Any thread; allocation-free.
    bool takeStatus(const Status& s);

    // Written by the audio worker, read by the views: relaxed atomics.
    std::atomic<std::uint8_t> running{0};
    std::atomic<std::uint8_t> enabled{0};
    std::atomic<float> ratio{1.0f};
    std::atomic<float> fillLevel{1.0f};
    std::atomic<float> rate{1.0f};
    std::atomic<float> further[2] = {1.0f, 1.0f};
    Param* toleranceLinks[2];
};

/// Up to 64 codec error messages with occurrence counts, dismissed one by one
/// or all at once from the web interface.
class PKorvanKoekError : public Param {
public:
    static constexpr int kEntries = 64;
    struct Entry {
        std::int32_t first = 0;
        char text[256] = {};
        std::int32_t count = 0;
        std::int32_t last = -1;
    };

    PKorvanKoekError(ParamOwner* owner, char* textBuffer, int id);

    /// -1 clears every count, 0 .. 63 one; true (and every view marked) when a
    /// count was not 0.
    bool clearEntries(int index);
    /// Enters a message: the entry with the same text counts up, else the first
    /// free entry takes it (the oldest when all are taken). Any thread that
    /// owns the codec's error reporting; not the audio threads.
    void addMessage(const char* text);
    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;

    Entry entries[kEntries];

private:
    std::int32_t sequence_ = 0;
};
