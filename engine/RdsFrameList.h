#pragma once
// The display frames of one RDS text slot.
//
// A segment of a text script (RdsText) is split into frames of the slot's
// width (8 characters for PS and PTYN, 64 for RadioText): by words, word by
// word, scrolled by a number of characters per frame, or whole; short plain
// PS frames are centred. Every frame gets a display time and a transmission
// count from the segment's timing text. The group builders take the
// characters, the scheduler the display rules.
//
// Storage is sized at construction for the longest segment (8,191
// characters scrolled one character a frame), so splitting on the chain
// thread never allocates; a frame beyond that is dropped and counted.
//
// Threads: the processing-chain thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

struct RdsTextTag;

class RdsFrameList {
public:
    static constexpr int kMaxFrames = 8200;

    /// `width` 8 or 64; `psFill` fills short frames with spaces (PS),
    /// otherwise with carriage returns. Allocates: not on an audio thread.
    RdsFrameList(int width, bool psFill);

    /// Frames held.
    int frameCount() const { return frameCount_; }
    int width() const { return width_; }
    /// Frame `i`, exactly width characters.
    std::string_view frame(int i) const;
    /// 0 a whole frame, 1 the first frame of a scroll, 2, 3, ... its followers.
    int code(int i) const { return codes_[i]; }
    /// Seconds; -1 = no minimum.
    float displayTime(int i) const { return displayTimes_[i]; }
    /// Transmissions; -1 = no minimum.
    int count(int i) const { return counts_[i]; }

    /// Empties the list (text, codes, frame count).
    void clear();
    /// Appends a frame: the text's characters (at most width), then fill.
    void addFrame(std::string_view text, int code);
    /// Appends the frames of one piece: whole, or scrolled by `scrollSteps`
    /// characters a frame (left when positive, right when negative).
    void addSegment(std::string_view text, int scrollSteps);
    /// Applies a timing text to frames first .. last (0-based, inclusive).
    void applyTiming(std::string_view timing, int first, int last);

    /// Splits one segment into frames and times them. `plainPs`: the PS
    /// slot's own rules (trailing blanks trimmed, long words cut, short
    /// pieces centred). `staticSingle`: the script is one segment without
    /// file escapes (a single frame then has display time 0).
    /// `defaultSeconds` is the default display time of a whole frame.
    void buildFromSegment(std::string_view text, std::string_view timing, int scrollSteps,
                          int wordMarks, bool psSlot, bool staticSingle, float defaultSeconds);

    /// The RT+ tags of the frames (RadioText), or null.
    const RdsTextTag* tagTable = nullptr;

    /// Frames dropped because the list was full.
    std::atomic<std::uint32_t> framesDropped{0};

private:
    void emitPiece(std::string_view piece, int scrollSteps, bool centre);

    int width_;
    bool psFill_;
    int frameCount_ = 0;
    std::unique_ptr<char[]> text_;
    std::unique_ptr<std::int32_t[]> codes_;
    std::unique_ptr<float[]> displayTimes_;
    std::unique_ptr<std::int32_t[]> counts_;
};
