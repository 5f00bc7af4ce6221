/*
 * Splits a text segment into frames of fixed width and gives each frame a display time and a
 * transmission count. buildFromSegment empties the list, cuts the text into pieces and passes them
 * through addSegment, which adds whole or scrolled frames. It then sets default times and lets
 * applyTiming override them, one scroll or whole frame at a time. The frame codes link the two
 * halves: they tell the timing pass where a scroll begins and ends.
 */
#include "engine/RdsFrameList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPsWidth = 8;

bool isBlank(char c) { return c == ' '; }

/// Resolves a frame number of a timing entry: counted from 1 at `first`
/// when positive, from -1 at `last` when negative.
int resolve(int n, int first, int last) { return n > 0 ? first + n - 1 : last + n + 1; }

/// A timing value: "1.5s", "2t", "1.5s2t"; missing parts -1.
void parseValue(std::string_view v, float& seconds, int& count) {
    // A unit letter closes the digits collected so far, so digits without a following s or t are
    // dropped. "1.5s2t" sets 1.5 and then 2; a lone "s" converts an empty string and gives 0.
    seconds = -1.0f;
    count = -1;
    char number[33] = {};
    int length = 0;
    const std::size_t n = std::min<std::size_t>(v.size(), 32);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = v[i];
        if ((c >= '0' && c <= '9') || c == '.') {
            if (length < 32)
                number[length++] = c;
        } else if (c == 's' || c == 'S') {
            number[length] = '\0';
            seconds = static_cast<float>(std::strtod(number, nullptr));
            length = 0;
        } else if (c == 't' || c == 'T') {
            number[length] = '\0';
            count = static_cast<int>(std::strtol(number, nullptr, 10));
            length = 0;
        }
    }
}

/// A whole number of a timing entry ("-2", "" = `empty`).
int parseNumber(std::string_view v, int empty) {
    if (v.empty())
        return empty;
    // strtol needs a terminated string, which a view into the timing text is not. Text without
    // digits gives 0.
    char text[16] = {};
    const std::size_t n = std::min<std::size_t>(v.size(), 15);
    std::memcpy(text, v.data(), n);
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

} // namespace

RdsFrameList::RdsFrameList(int width, bool psFill)
    : width_(width), psFill_(psFill),
      text_(new char[static_cast<std::size_t>(width) * kMaxFrames]()),
      codes_(new std::int32_t[kMaxFrames]()), displayTimes_(new float[kMaxFrames]()),
      counts_(new std::int32_t[kMaxFrames]()) {}

// The view points into the list's own buffer, so the next rebuild overwrites what it shows.
std::string_view RdsFrameList::frame(int i) const {
    if (i < 0 || i >= frameCount_)
        return {};
    return {text_.get() + static_cast<std::size_t>(i) * width_, static_cast<std::size_t>(width_)};
}

void RdsFrameList::clear() { frameCount_ = 0; }

void RdsFrameList::addFrame(std::string_view text, int code) {
    if (frameCount_ >= kMaxFrames) {
        framesDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    char* out = text_.get() + static_cast<std::size_t>(frameCount_) * width_;
    const int n = std::min<int>(static_cast<int>(text.size()), width_);
    std::memcpy(out, text.data(), static_cast<std::size_t>(n));
    for (int i = n; i < width_; ++i) {
        // RadioText ends with carriage returns; after an odd length the first
        // fill is a blank so that the return starts a new character pair.
        out[i] = psFill_ || (i == n && (n & 1)) ? ' ' : '\r';
    }
    codes_[frameCount_] = code;
    displayTimes_[frameCount_] = -1.0f;
    counts_[frameCount_] = -1;
    ++frameCount_;
}

void RdsFrameList::addSegment(std::string_view text, int s) {
    const int length = static_cast<int>(text.size());
    const int w = width_;
    auto at = [&](int offset) {
        return offset < length ? text.substr(static_cast<std::size_t>(offset)) : std::string_view();
    };
    // With width 8 and step 1, ten characters start at offsets 0, 1 and 2, codes 1 to 3, and the
    // last frame ends on the last character. A step above the width can put an offset past the end
    // of the text, where `at` gives an empty view and substr would throw.
    if (s > 0) {
        if (length - w + s < 2) {
            addFrame(text, 0);
            return;
        }
        int code = 1;
        for (int offset = 0; offset < length - w + s; offset += s)
            addFrame(at(offset), code++);
        return;
    }
    if (s < 0) {
        const int a = -s;
        if (length - w + a < 1) {
            addFrame(text, 0);
            return;
        }
        int code = 1;
        // The start is the excess length rounded up to a multiple of the step: ten characters at
        // step 3 give offsets 3 and 0. The test above also keeps the dividend from going negative.
        for (int offset = ((length - w - 1 + a) / a) * a; offset >= 0; offset -= a)
            addFrame(at(offset), code++);
        return;
    }
    addFrame(text, 0);
}

void RdsFrameList::emitPiece(std::string_view piece, int scrollSteps, bool centre) {
    // Seven characters would get a lead of 0, so they need no copy. Five get one blank in front,
    // and addFrame fills the rest.
    if (centre && piece.size() <= 6) {
        char centred[kPsWidth + 1] = {};
        const std::size_t lead = (kPsWidth - piece.size()) / 2;
        std::memset(centred, ' ', lead);
        std::memcpy(centred + lead, piece.data(), piece.size());
        addSegment({centred, lead + piece.size()}, scrollSteps);
        return;
    }
    addSegment(piece, scrollSteps);
}

void RdsFrameList::buildFromSegment(std::string_view text, std::string_view timing,
                                    int scrollSteps, int wordMarks, bool psSlot, bool staticSingle,
                                    float defaultSeconds) {
    clear();
    const bool plainPs = psSlot && scrollSteps == 0 && wordMarks == 0;
    if (plainPs) {
        // Blanks within the first eight characters stay, so a text padded to eight keeps its
        // placing.
        while (text.size() > kPsWidth && isBlank(text.back()))
            text.remove_suffix(1);
    }
    const std::size_t n = text.size();
    if (plainPs || wordMarks == 1) {
        // Word packing: a blank stays when the next word still fits the frame.
        const std::size_t limit = plainPs ? kPsWidth : static_cast<std::size_t>(width_);
        std::size_t start = 0, length = 0;
        bool continuation = false;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text[i];
            if (isBlank(c)) {
                std::size_t word = 0;
                while (i + 1 + word < n && !isBlank(text[i + 1 + word]))
                    ++word;
                // "RADIO ONE LIVE" in eight characters: RADIO, a blank and ONE need nine, so RADIO
                // goes out alone and the blank is dropped; ONE LIVE needs exactly eight and stays
                // together.
                if (length + 1 + word <= limit) {
                    ++length;
                } else {
                    emitPiece(text.substr(start, length), scrollSteps, plainPs && !continuation);
                    continuation = false;
                    start = i + 1;
                    length = 0;
                }
                continue;
            }
            if (plainPs && length >= kPsWidth) {
                // A long word is cut every eight characters.
                emitPiece(text.substr(start, length), scrollSteps, !continuation);
                // The rest of a cut word, with any words packed behind it, starts at the left edge
                // and is not centred.
                continuation = true;
                start = i;
                length = 0;
            }
            ++length;
        }
        emitPiece(text.substr(start, length), scrollSteps, plainPs && !continuation);
    } else if (wordMarks == 2) {
        // Word by word: every blank ends a frame, an empty one included.
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (isBlank(text[i])) {
                addSegment(text.substr(start, i - start), scrollSteps);
                start = i + 1;
            }
        }
        addSegment(text.substr(start), scrollSteps);
    } else {
        addSegment(text, scrollSteps);
    }

    // Scroll frames go out twice each; whole frames stay the default time,
    // a lone frame of a static script 0 s (rebuilt after every transmission).
    const float wholeSeconds = staticSingle && frameCount_ == 1 ? 0.0f : defaultSeconds;
    for (int i = 0; i < frameCount_; ++i) {
        if (codes_[i] >= 1) {
            counts_[i] = 2;
            displayTimes_[i] = -1.0f;
        } else {
            counts_[i] = -1;
            displayTimes_[i] = wholeSeconds;
        }
    }
    // Timing numbers count within one scroll (code 1 and its followers), so -1 means the last
    // frame of each scroll and not of the segment.
    for (int i = 0; i < frameCount_;) {
        int last = i;
        if (codes_[i] == 1) {
            while (last + 1 < frameCount_ && codes_[last + 1] > 1)
                ++last;
        }
        applyTiming(timing, i, last);
        i = last + 1;
    }
}

// Entries apply from left to right, and a later one replaces both values of the frames it hits:
// "3s,-1=2t" on a scroll leaves its last frame with two transmissions and no minimum time.
void RdsFrameList::applyTiming(std::string_view timing, int first, int last) {
    if (first < 0 || last >= frameCount_ || first > last)
        return;
    // Blanks are ignored throughout.
    char cleaned[256];
    std::size_t length = 0;
    for (const char c : timing) {
        if (c != ' ' && length < sizeof cleaned)
            cleaned[length++] = c;
    }
    const std::string_view all(cleaned, length);
    std::size_t pos = 0;
    while (pos <= all.size()) {
        std::size_t end = all.find(',', pos);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view entry = all.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty())
            continue;
        const std::size_t eq = entry.find('=');
        float seconds;
        int count;
        if (eq == std::string_view::npos) {
            parseValue(entry, seconds, count);
            for (int i = first; i <= last; ++i) {
                displayTimes_[i] = seconds;
                counts_[i] = count;
            }
            continue;
        }
        parseValue(entry.substr(eq + 1), seconds, count);
        const std::string_view target = entry.substr(0, eq);
        int a, b;
        if (const std::size_t dots = target.find(".."); dots != std::string_view::npos) {
            // An open end of a range means the first or the last frame, so "2..=1s" covers the
            // second frame to the end.
            a = parseNumber(target.substr(0, dots), 1);
            b = parseNumber(target.substr(dots + 2), -1);
        } else {
            a = b = parseNumber(target, 0);
        }
        int from, to;
        if (first == last) {
            if (a != 0 || b != 0)
                continue; // a single frame takes only the number 0
            from = to = first;
        } else {
            if (a == 0 || b == 0)
                continue;
            // With frames 0..4, "-2" resolves to 3 and "9" to 8. The latter gives an empty range
            // from 8 to 4, which changes nothing.
            from = std::max(first, resolve(a, first, last));
            to = std::min(last, resolve(b, first, last));
        }
        for (int i = from; i <= to; ++i) {
            displayTimes_[i] = seconds;
            counts_[i] = count;
        }
    }
}
