#pragma once
// One RDS text slot's script and the thread that expands it.
//
// A script is a sequence of segments separated by "/". A segment may start
// with a timing part ended by its first ":"; "<" and ">" scroll the frames
// left or right by one character each, "|" marks word packing (one) or word
// by word display (two). Escapes after "\": "\+tt" and "\-" open and close
// an RT+ tag (RadioText only; "ti", "ar", "ur", "ww" name the common types),
// "\D" and "\T" with an optional "0", a width and a field letter insert the
// date and time, "\F", "\R" (and lower case) splice or insert a file of the
// RDS text folder, "\W" the fixed track-info notice; any other character
// after "\" stands for itself.
//
// Files are looked up in the RDS text folder only: a plain name (no
// separator, no "..", not absolute) of a regular file, opened without
// blocking, at most 8,192 bytes. A refused or missing name adds nothing and
// is counted. A file that splices itself is bounded by the splice count of a
// request and the 8,191-character script.
//
// Threads: the text slots expand on their own decode thread so that file
// reads never block the processing-chain thread. nextSegment() and
// restartFromText() run on the processing-chain thread; set() on any thread
// (settings pass, command servers): the new script is handed over under a
// lock the chain thread never takes, and the decode thread adopts it at its
// next request. Between a request and its reply the decode thread owns the
// expansion buffers; the chain thread reads them only after the reply.

#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

/// The wall-clock time the RDS data shows (the clock group, the date and
/// time escapes). Injected so that tests run at a fixed time.
class RdsTimeSource {
public:
    virtual ~RdsTimeSource() = default;
    /// Seconds since 1970-01-01 UTC. Any thread; no lock, no allocation.
    virtual std::time_t now() const = 0;
};

/// The system clock.
class SystemTimeSource final : public RdsTimeSource {
public:
    std::time_t now() const override { return std::time(nullptr); }
    static const SystemTimeSource& instance() {
        static SystemTimeSource source;
        return source;
    }
};

/// One RT+ tag of a RadioText segment, by content type.
struct RdsTextTag {
    std::int32_t start = -1;  ///< character position in the segment text
    std::int32_t length = -1; ///< characters covered
    bool changed = false;     ///< differs from the tag sent before (item toggle)
    bool present = false;
    char text[64] = {};
};

class RdsText {
public:
    static constexpr int kTextCapacity = 8192;
    static constexpr int kTags = 64;
    /// Splices of file contents into the script during one request.
    static constexpr int kMaxSplices = 16;

    enum class Result { Ready, End, Busy };

    /// `tagsOn`: RT+ tags are recorded (RadioText). `withThread`: expands on
    /// a decode thread of its own; otherwise on the caller's thread (slots
    /// without files, tests). `folder`: the RDS text folder (with or without
    /// a trailing "/"); empty: every file escape is refused. Starts the
    /// thread: not on an audio thread.
    RdsText(bool tagsOn, bool withThread, const RdsTimeSource& time, std::string folder);
    /// Stops the decode thread (destroy()).
    ~RdsText();
    RdsText(const RdsText&) = delete;
    RdsText& operator=(const RdsText&) = delete;

    /// Stops and joins the decode thread. Idempotent.
    void destroy();

    /// Replaces the script (a single blank when empty; cut to 8,192
    /// characters). At once when the script is at its start or no set was
    /// made since construction; otherwise at the next restart. Any thread.
    void set(std::string_view script);
    /// The script as last set (copy). Any thread; takes the hand-over lock.
    std::string script() const;

    /// The next request starts the script again from its current text.
    /// Processing thread.
    void restartFromText();
    /// Expands the next segment. Ready: segmentText() and the others hold
    /// it; End: the script is through; Busy: the decode thread has not
    /// answered yet (the result is collected by a later call). Processing
    /// thread; waits at most the reply time-out (the first request longer).
    Result nextSegment();

    /// The last segment's parts (valid after Ready, until the next call).
    std::string_view timing() const { return outTiming_; }
    std::string_view segmentText() const { return outSegment_; }
    int scrollSteps() const { return scrollSteps_; }
    int wordMarks() const { return wordMarks_; }
    /// The script is one segment without file escapes.
    bool staticSingle() const { return staticSingle_.load(std::memory_order_relaxed); }
    /// The last segment closed an RT+ tag.
    bool hasTags() const { return hasTags_; }
    /// The tags as the processing thread sees them (the 12A builder clears
    /// their changed marks). Processing thread.
    RdsTextTag* tags() { return frameTags_; }

    /// How long a request may keep the processing thread waiting (ms).
    void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }

    /// File names refused (outside the folder, not a regular file).
    std::atomic<std::uint32_t> filesRefused{0};
    /// Requests answered late (the processing thread went on meanwhile).
    std::atomic<std::uint32_t> lateReplies{0};

private:
    void threadMain();
    void serveRequest();
    void expand();
    void expandEscape(std::size_t& pos, std::tm& local, bool timeOk);
    bool readFile(std::string_view name, bool upper, char* out, int& length);
    void appendSegment(char c);
    void appendSegment(std::string_view s);
    void collect();

    const bool tagsOn_;
    const bool withThread_;
    const RdsTimeSource& time_;
    std::string folder_;

    // Hand-over of new scripts: setters and the decode thread.
    mutable std::mutex textLock_;
    char text_[kTextCapacity + 1] = {};
    bool applyNow_ = true;
    std::atomic<bool> restartPending_{true};
    std::atomic<bool> atStart_{true};

    // Decode thread's (between request and reply).
    char active_[kTextCapacity + 1] = {};
    std::size_t activeLength_ = 0;
    std::size_t position_ = 0;
    bool segmentEndSeen_ = false;
    char timing_[256] = {};
    int timingLength_ = 0;
    char segment_[kTextCapacity] = {};
    int segmentLength_ = 0;
    int scrollSteps_ = 0;
    int wordMarks_ = 0;
    bool hasTags_ = false;
    bool endOfScript_ = false;
    bool fileSeen_ = false;
    int splices_ = 0;
    int openTag_ = -1;
    RdsTextTag tags_[kTags];        ///< as last sent
    RdsTextTag pendingTags_[kTags]; ///< being built
    bool changedNow_[kTags] = {};
    char fileBuffer_[kTextCapacity] = {};
    char spliceBuffer_[kTextCapacity + 1] = {};
    std::atomic<bool> staticSingle_{false};

    // Processing thread's: the views of the last result ("!!" while busy).
    std::string_view outTiming_, outSegment_;
    RdsTextTag frameTags_[kTags];
    bool awaiting_ = false;
    bool firstRequest_ = true;
    int replyTimeoutMs_ = 5;

    // Request and reply.
    platform::Semaphore request_{0};
    platform::Semaphore reply_{0};
    std::atomic<bool> resultReady_{false};
    std::atomic<bool> answeredEarly_{false};
    /// The request may be answered before a file is read (not the first).
    std::atomic<bool> earlyAllowed_{false};
    std::atomic<bool> stop_{false};
    /// The requesting thread's priority as it hands it on with each request
    /// (platform::Thread::priorityToHandOn): the decode thread runs at the
    /// priority of the processing thread that last asked.
    std::atomic<int> requestPriority_{0};
    platform::Thread thread_;
    bool threadStarted_ = false;
};
