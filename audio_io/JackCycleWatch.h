#pragma once
// Finds the server cycles a JACK client's process callback was not called
// for. On a loaded machine the client's thread can wake too late for a cycle:
// the server goes on, the client's output ports keep the period they carried
// the cycle before (heard again), and the period its input ports carried is
// gone. Seen from the callback, the frame time at which its cycle began then
// advances by more than the cycle before it lasted.
//
// A callback that itself runs late may read the frame time of the cycle after
// its own (the server has begun it by then); the next callback then reads the
// same time again, or one less than a whole cycle on. So an advance beyond the
// expected one counts as missed only once the following callback does not step
// back: the miss is told one callback late, and a late read is never counted.
//
// Process thread only; no allocation, no system call.

#include <algorithm>
#include <cstdint>

class JackCycleWatch {
public:
    /// One callback: `start` is the frame time at which its cycle began (as
    /// read in it, jack_last_frame_time), `frames` the cycle's length. Returns
    /// the frames of the cycles found missed before the previous callback.
    std::uint32_t cycle(std::uint32_t start, std::uint32_t frames) {
        std::uint32_t missed = 0;
        if (!started_) {
            started_ = true;
        } else {
            // Frame times wrap: the difference as signed.
            const auto ahead = static_cast<std::int32_t>(start - next_);
            if (ahead < 0) {
                // The previous callback read a later cycle's time: it was late
                // itself, not preceded by a missed cycle.
                pending_ -= std::min<std::uint32_t>(pending_, static_cast<std::uint32_t>(-ahead));
            } else {
                missed = pending_;
                pending_ = static_cast<std::uint32_t>(ahead);
            }
        }
        next_ = start + frames;
        return missed;
    }

private:
    bool started_ = false;
    /// The frame time the next cycle begins at when none is missed.
    std::uint32_t next_ = 0;
    /// Frames the last callback's cycle began beyond the expected time, not
    /// yet known to be missed cycles.
    std::uint32_t pending_ = 0;
};
