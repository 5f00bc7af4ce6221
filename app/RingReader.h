#pragma once
// How the audio workers read the instance ring that the sound-card processing
// thread fills (the ring itself is the sound-card layer's InstanceRing).
//
// A block of F stereo frames takes 2F consecutive positions; its description
// sits at its first position, so a worker that starts at a block's first
// position always consumes whole blocks. Reader 0 is the audio worker,
// reader 1 the low-latency worker.

#include "audio_io/InstanceRing.h"

#include <atomic>
#include <cstdint>

/// Reader indexes of the instance ring.
inline constexpr int kAudioReader = 0;
inline constexpr int kLowLatencyReader = 1;

/// Copies `count` samples from `position` on into `mainOut` and, when
/// `secondOut` is not null, the second input's samples into `secondOut`,
/// wrapping at the end of the ring (in two parts when the block wraps).
void copyRingSamples(const InstanceRing& ring, int position, int count, float* mainOut,
                     float* secondOut);

/// Drops everything the audio worker has not read: moves its read position to
/// the write position and lowers `budget` by the dropped sample count, never
/// below 0. Returns the dropped count. Audio worker only.
int dropUnreadSamples(InstanceRing& ring, std::atomic<std::int32_t>& budget);
