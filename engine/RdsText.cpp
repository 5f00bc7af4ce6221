/*
 * Turns a script into segments, one per request, either on a decode thread or directly on the
 * caller's. nextSegment() signals a request, serveRequest() adopts a pending script and lets
 * expand() walk it up to the next separator, and collect() publishes the result to the caller. New
 * scripts wait in a locked buffer until a request copies them into the working buffer, which file
 * splices may then rewrite. The result flag decides who may touch the expansion buffers: after a
 * request the caller must leave them alone until it is set.
 */
#include "engine/RdsText.h"

#include "platform/LastActivity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTrackInfoNotice =
    "ERROR: CURRENT TRACK INFO IS ONLY AVAILABLE IN THE WINAMP PLUGIN VERSION OF KORVAN LUMIVOX";

/// A name that stays inside its folder: no separator, not "." or "..".
bool plainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // A NUL is refused as well, since the path is opened as a C string and would end there.
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    // Stricter than a path needs: a name such as "a..b" is refused too.
    return name.find("..") == std::string_view::npos;
}

/// The content type of "\+" and its two characters, -1 for none.
int tagType(char a, char b) {
    const char la = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
    const char lb = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
    if (la == 't' && lb == 'i')
        return 1;
    if (la == 'a' && lb == 'r')
        return 4;
    if ((la == 'u' && lb == 'r') || (la == 'w' && lb == 'w'))
        return 29;
    // Two digits give the type directly: "31" is 31, while "64" is out of range for the tag arrays
    // and gives -1.
    const int t = (a - '0') * 10 + (b - '0');
    return t >= 0 && t < RdsText::kTags ? t : -1;
}

} // namespace

RdsText::RdsText(bool tagsOn, bool withThread, const RdsTimeSource& time, std::string folder)
    : tagsOn_(tagsOn), withThread_(withThread), time_(time), folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/')
        folder_ += '/';
    text_[0] = ' ';
    // Started last, because the thread uses the folder and text set up above. If it fails to
    // start, nextSegment() expands on the caller's thread.
    if (withThread_)
        threadStarted_ = thread_.start("RDS text", [this] { threadMain(); });
}

RdsText::~RdsText() { destroy(); }

void RdsText::destroy() {
    if (!threadStarted_)
        return;
    // Set before the signal, so that the woken thread sees it and leaves instead of serving a
    // request.
    stop_.store(true);
    request_.signal();
    thread_.join();
    threadStarted_ = false;
}

void RdsText::set(std::string_view script) {
    if (script.empty())
        script = " ";
    // The buffer has one byte more than the capacity, so the terminator fits after a full-length
    // script.
    const std::size_t n = std::min<std::size_t>(script.size(), kTextCapacity);
    std::lock_guard<std::mutex> lock(textLock_);
    std::memcpy(text_, script.data(), n);
    text_[n] = '\0';
    // The first script, or one set before any request was served, takes effect at the next
    // request; later ones only replace the stored text until restartFromText() is called.
    if (applyNow_ || atStart_.load(std::memory_order_acquire)) {
        applyNow_ = false;
        restartPending_.store(true, std::memory_order_release);
    }
}

std::string RdsText::script() const {
    std::lock_guard<std::mutex> lock(textLock_);
    return text_;
}

void RdsText::restartFromText() { restartPending_.store(true, std::memory_order_release); }

RdsText::Result RdsText::nextSegment() {
    outTiming_ = outSegment_ = {};
    if (!withThread_ || !threadStarted_) {
        serveRequest();
        collect();
        return endOfScript_ ? Result::End : Result::Ready;
    }
    if (awaiting_) {
        // An earlier request is still open, so this call only looks at the flag: it neither waits
        // nor sends a second request.
        if (!resultReady_.load(std::memory_order_acquire)) {
            outTiming_ = "!!";
            return Result::Busy;
        }
        awaiting_ = false;
    } else {
        // The flags must be cleared before the signal, or the previous request's result would pass
        // for the answer to this one.
        resultReady_.store(false, std::memory_order_relaxed);
        answeredEarly_.store(false, std::memory_order_relaxed);
        earlyAllowed_.store(!firstRequest_, std::memory_order_relaxed);
        requestPriority_.store(platform::Thread::priorityToHandOn(thread_.handle()),
                               std::memory_order_relaxed);
        request_.signal();
        // The first request always waits for the whole result; later ones
        // return when the decode thread opens a file or the time is up.
        const int budget = firstRequest_ ? 2000 : replyTimeoutMs_;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget);
        while (!resultReady_.load(std::memory_order_acquire)) {
            if (!firstRequest_ && answeredEarly_.load(std::memory_order_acquire))
                break;
            // The time left is worked out anew on each pass, so stray signals cannot stretch the
            // wait beyond the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !reply_.waitFor(left))
                break;
        }
        firstRequest_ = false;
        if (!resultReady_.load(std::memory_order_acquire)) {
            // Reached on a time-out and also on an early answer. The request stays open, and a
            // later call collects its result.
            awaiting_ = true;
            lateReplies.fetch_add(1, std::memory_order_relaxed);
            outTiming_ = "!!";
            return Result::Busy;
        }
    }
    // Stray reply signals (an early answer) only wake a later wait, which
    // checks the result flag.
    collect();
    return endOfScript_ ? Result::End : Result::Ready;
}

void RdsText::collect() {
    // These views point straight into the expansion buffers, so the next request overwrites what
    // they show.
    outTiming_ = {timing_, static_cast<std::size_t>(timingLength_)};
    outSegment_ = {segment_, static_cast<std::size_t>(segmentLength_)};
    if (!tagsOn_)
        return;
    for (int t = 0; t < kTags; ++t) {
        RdsTextTag& out = frameTags_[t];
        out.present = tags_[t].present;
        // Changed tags are copied and their mark is left set until the user of tags() clears it; a
        // later segment without changes does not wipe a mark still unread.
        if (changedNow_[t]) {
            out.start = tags_[t].start;
            out.length = tags_[t].length;
            std::memcpy(out.text, tags_[t].text, sizeof out.text);
            out.changed = true;
        }
    }
}

void RdsText::threadMain() {
    int ownPriority = platform::Thread::currentPriority();
    while (true) {
        // The time-out only gives the loop a chance to check the stop flag.
        if (!request_.waitFor(std::chrono::milliseconds(500))) {
            if (stop_.load())
                break;
            continue;
        }
        if (stop_.load())
            break;
        platform::Thread::takeHandedOnPriority(requestPriority_.load(std::memory_order_relaxed),
                                               ownPriority);
        // An exception must not leave the loop: it would end the thread, and the caller would wait
        // for a result that never comes. The request is therefore completed even after a failure.
        try {
            serveRequest();
        } catch (...) {
            setLastErrorText("RDS::RunDecodeThread");
        }
        // The release store pairs with the acquire loads in nextSegment(): a caller that sees the
        // flag also sees the finished buffers.
        resultReady_.store(true, std::memory_order_release);
        reply_.signal();
    }
    reply_.signal();
}

void RdsText::serveRequest() {
    // The flag is taken before the text is copied. A set() that slips in between raises it again,
    // so the script is adopted once more at the next request; clearing it after the copy could
    // lose that script.
    if (restartPending_.exchange(false, std::memory_order_acq_rel)) {
        std::lock_guard<std::mutex> lock(textLock_);
        applyNow_ = false;
        std::memcpy(active_, text_, sizeof active_);
        activeLength_ = std::strlen(active_);
        position_ = 0;
        segmentEndSeen_ = false;
    }
    timingLength_ = segmentLength_ = 0;
    scrollSteps_ = wordMarks_ = 0;
    hasTags_ = false;
    std::fill(std::begin(changedNow_), std::end(changedNow_), false);
    // The position stays at the end, so further requests keep answering End until a restart.
    if (position_ >= activeLength_) {
        endOfScript_ = true;
        atStart_.store(false, std::memory_order_release);
        return;
    }
    endOfScript_ = false;
    const bool fromStart = position_ == 0;
    atStart_.store(false, std::memory_order_release);
    fileSeen_ = false;
    splices_ = 0;
    expand();
    // True only if one request consumed the script from its first character without a file escape;
    // "ABC/" still qualifies, as the separator is its last character.
    staticSingle_.store(fromStart && !fileSeen_ && position_ >= activeLength_,
                        std::memory_order_relaxed);
}

void RdsText::appendSegment(char c) {
    // Characters beyond 8,191 are dropped silently. The text has no terminator; its length is kept
    // separately.
    if (segmentLength_ < kTextCapacity - 1)
        segment_[segmentLength_++] = c;
}

void RdsText::appendSegment(std::string_view s) {
    for (const char c : s)
        appendSegment(c);
}

void RdsText::expand() {
    // Read once per segment, so that all its date and time escapes show the same moment.
    const std::time_t now = time_.now();
    std::tm local{};
    const bool timeOk = localtime_r(&now, &local) != nullptr;
    if (tagsOn_) {
        for (RdsTextTag& t : pendingTags_)
            t = RdsTextTag{};
    }
    openTag_ = -1;
    bool timingDone = false;
    while (position_ < activeLength_) {
        const char c = active_[position_++];
        if (c == '/') {
            segmentEndSeen_ = true;
            break;
        }
        if (c == ':') {
            // Only the first colon splits off the timing part, and later ones are dropped:
            // "5:AB:C" gives the timing "5" and the text "ABC". A colon in the text has to be
            // written "\:".
            if (!timingDone) {
                timingDone = true;
                timingLength_ = std::min(segmentLength_, 255);
                std::memcpy(timing_, segment_, static_cast<std::size_t>(timingLength_));
                segmentLength_ = 0;
            }
            continue;
        }
        if (c == '<') {
            ++scrollSteps_;
            continue;
        }
        if (c == '>') {
            --scrollSteps_;
            continue;
        }
        if (c == '|') {
            ++wordMarks_;
            continue;
        }
        if (c == '\\') {
            if (position_ >= activeLength_)
                break; // a backslash at the very end is dropped
            // The position is passed by reference: an escape moves it past its own characters, and
            // a file splice sets it back to 0.
            expandEscape(position_, local, timeOk);
            continue;
        }
        appendSegment(c);
    }
    if (tagsOn_) {
        for (int t = 0; t < kTags; ++t) {
            if (pendingTags_[t].changed) {
                tags_[t] = pendingTags_[t];
                changedNow_[t] = true;
            }
            // Refreshed even for unchanged tags. A tag absent from this segment loses its mark, so
            // it counts as changed when it returns, even with the same text.
            tags_[t].present = pendingTags_[t].present;
        }
    }
}

void RdsText::expandEscape(std::size_t& pos, std::tm& local, bool timeOk) {
    const char e = active_[pos++];
    // Reading past the end gives NUL, which matches none of the characters tested for below.
    auto peek = [&](std::size_t k) { return pos + k < activeLength_ ? active_[pos + k] : '\0'; };
    switch (e) {
    case '+': {
        // With tags off, a tag already open or fewer than two characters left, the escape is just
        // a plus sign. An unknown type further down loses its two characters and opens nothing.
        if (!tagsOn_ || openTag_ >= 0 || pos + 2 > activeLength_) {
            appendSegment(e);
            return;
        }
        const int type = tagType(peek(0), peek(1));
        pos += 2;
        if (type >= 0) {
            openTag_ = type;
            pendingTags_[type].start = segmentLength_;
        }
        return;
    }
    case '-': {
        if (openTag_ < 0) {
            appendSegment(e);
            return;
        }
        RdsTextTag& p = pendingTags_[openTag_];
        const RdsTextTag& current = tags_[openTag_];
        // A tag holds at most 64 characters; a longer passage is cut, both for the comparison and
        // for the copy.
        const int length = std::min(64, segmentLength_ - p.start);
        char text[64] = {};
        std::memcpy(text, segment_ + p.start, static_cast<std::size_t>(std::max(length, 0)));
        p.present = true;
        // A tag repeated with the same place, length and text is not marked as changed.
        if (!current.present || current.start != p.start || current.length != length ||
            std::memcmp(current.text, text, static_cast<std::size_t>(std::max(length, 0))) != 0) {
            p.length = length;
            std::memcpy(p.text, text, sizeof text);
            p.changed = true;
        } else {
            p.length = length;
        }
        hasTags_ = true;
        openTag_ = -1;
        return;
    }
    case 'D':
    case 'd':
    case 'T':
    case 't': {
        const bool date = e == 'D' || e == 'd';
        bool zero = false;
        // A leading zero asks for zero padding: at 9 o'clock, "\T02h" has width 2 and gives "09",
        // while "\T2h" gives a blank and "9".
        if (peek(0) == '0') {
            zero = true;
            ++pos;
        }
        int width = 0;
        while (pos < activeLength_ && active_[pos] >= '0' && active_[pos] <= '9') {
            // The cap keeps the number from overflowing and the formatted value within the 80-byte
            // buffer.
            width = std::min(width * 10 + (active_[pos] - '0'), 64);
            ++pos;
        }
        if (pos >= activeLength_)
            return;
        const char field = active_[pos++];
        if (!timeOk) {
            appendSegment('-');
            return;
        }
        int value = -1;
        if (date) {
            if (field == 'D' || field == 'd')
                value = local.tm_mday;
            else if (field == 'M' || field == 'm')
                value = local.tm_mon + 1;
            else if (field == 'Y' || field == 'y')
                value = local.tm_year + 1900;
        } else {
            if (field == 'H' || field == 'h')
                value = local.tm_hour;
            else if (field == 'M' || field == 'm')
                value = local.tm_min;
            else if (field == 'S' || field == 's')
                value = local.tm_sec;
            else if (field == 'U' || field == 'u')
                value = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
            else if (field == 'A') {
                appendSegment(local.tm_hour >= 12 ? 'P' : 'A');
                return;
            } else if (field == 'a') {
                appendSegment(local.tm_hour >= 12 ? 'p' : 'a');
                return;
            }
        }
        // A letter that does not belong to the date or time set leaves a dash.
        if (value < 0) {
            appendSegment('-');
            return;
        }
        if (width > 0 && width < 10) {
            long long limit = 1;
            for (int i = 0; i < width; ++i)
                limit *= 10;
            // A value too wide keeps its last digits, padded with zeros: the year 2005 at width 2
            // becomes 2005 % 100 = 5 and prints as "05". Widths of 10 and more skip this, as an
            // int has no more than 10 digits.
            if (value >= limit) {
                value = static_cast<int>(value % limit);
                zero = true;
            }
        }
        char format[16];
        // Without a width the pattern is "%0d", which prints the plain number.
        std::snprintf(format, sizeof format, "%%%s%dd", zero ? "0" : "", width);
        char out[80];
        std::snprintf(out, sizeof out, format, value);
        appendSegment(out);
        return;
    }
    case 'F':
    case 'f':
    case 'R':
    case 'r':
    case 'W':
    case 'w': {
        if (peek(0) == 'D') {
            ++pos;
            if (e == 'W' || e == 'w')
                return;
        }
        if (peek(0) != '"')
            return;
        const std::size_t nameStart = pos + 1;
        std::size_t nameEnd = nameStart;
        while (nameEnd < activeLength_ && active_[nameEnd] != '"')
            ++nameEnd;
        if (nameEnd >= activeLength_) {
            // The rest of the script is consumed, so the segment ends here with what it already
            // holds.
            pos = activeLength_;
            return; // no closing quote: nothing
        }
        const std::string_view name(active_ + nameStart, nameEnd - nameStart);
        pos = nameEnd + 1;
        // Only the first file of a request sends the early answer; after that the caller has
        // already gone on.
        if (!fileSeen_ && withThread_ && earlyAllowed_.load(std::memory_order_relaxed)) {
            // The processing thread goes on while the file is read.
            answeredEarly_.store(true, std::memory_order_release);
            reply_.signal();
        }
        fileSeen_ = true;
        if (e == 'W' || e == 'w') {
            appendSegment(kTrackInfoNotice);
            return;
        }
        const bool upper = e == 'F' || e == 'R';
        int length = 0;
        if (!readFile(name, upper, fileBuffer_, length))
            return;
        // Inserted contents go into the segment as they are, so a "/" or ":" in the file is plain
        // text. Spliced contents below are read as script instead.
        if (e == 'R' || e == 'r') {
            appendSegment({fileBuffer_, static_cast<std::size_t>(length)});
            return;
        }
        // Splice: the file's contents, then the rest of the script; the
        // expansion goes on from its start. Bounded per request.
        if (++splices_ > kMaxSplices)
            return;
        const std::size_t rest = activeLength_ - pos;
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), kTextCapacity - 1);
        std::memcpy(spliceBuffer_, fileBuffer_, n);
        // The part already expanded is dropped: with 100 characters, the position at 20 and a file
        // of 30, the new script has 30 + 80 = 110. If the sum exceeds 8,191, the tail is cut.
        const std::size_t tail = std::min(rest, static_cast<std::size_t>(kTextCapacity - 1) - n);
        std::memcpy(spliceBuffer_ + n, active_ + pos, tail);
        n += tail;
        spliceBuffer_[n] = '\0';
        // Built in a second buffer because the tail comes from the buffer being replaced. The
        // stored text is untouched, so a restart brings back the script with its escapes.
        std::memcpy(active_, spliceBuffer_, n + 1);
        activeLength_ = n;
        pos = 0;
        return;
    }
    default:
        appendSegment(e);
        return;
    }
}

bool RdsText::readFile(std::string_view name, bool upper, char* out, int& length) {
    length = 0;
    if (folder_.empty() || !plainName(name)) {
        filesRefused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const std::string path = folder_ + std::string(name);
    // O_NONBLOCK keeps the open from hanging on a pipe, and O_NOFOLLOW refuses a name that is
    // itself a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        filesRefused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    struct stat st {};
    // Checked on the open descriptor, so the file examined is the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        filesRefused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    unsigned char raw[kTextCapacity];
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof raw)) {
        // A read may return less than asked for, hence the loop; an error ends it and keeps the
        // bytes already received.
        const ssize_t r = ::read(fd, raw + got, sizeof raw - static_cast<std::size_t>(got));
        if (r <= 0)
            break;
        got += r;
    }
    ::close(fd);
    std::size_t start = 0;
    const auto n = static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    auto starts = [&](std::initializer_list<unsigned char> bom) {
        if (n < bom.size())
            return false;
        std::size_t k = 0;
        for (const unsigned char b : bom) {
            if (raw[k++] != b)
                return false;
        }
        return true;
    };
    // Only the mark is skipped; the text is not converted. The bytes 41 00 still come out as "A",
    // because the filter below drops the zero.
    if (starts({0x00, 0x00, 0xFE, 0xFF}) || starts({0x00, 0x00, 0xFF, 0xFE}))
        start = 4;
    else if (starts({0xEF, 0xBB, 0xBF}))
        start = 3;
    else if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF}))
        start = 2;
    for (std::size_t i = start; i < n && length < kTextCapacity; ++i) {
        unsigned char c = raw[i];
        // Line breaks vanish without a blank in their place: "AB", a line break and "CD" become
        // "ABCD".
        if (c < 32)
            continue;
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        out[length++] = static_cast<char>(c);
    }
    // An empty file succeeds with length 0 and is not counted as refused.
    return true;
}
