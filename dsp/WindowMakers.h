#pragma once
// Fade windows for block-overlap processing.
//
// Both makers evaluate sample k at k + 0.5 and floor every flank value at
// 1e-13, so no window holds an exact zero (blocks divide by windows). Both work
// in single precision; neither allocates nor reports anything, so they may be
// called anywhere, the audio threads included.

/// Crossfade window of `length` samples. With `variant` clear the first and the
/// last (crossfade length rounded down to even) samples fade in and out so that
/// two windows overlapped by that many samples add up to exactly 1, and the
/// middle is 1.0; a crossfade length below 2 gives a window of 1.0. With
/// `variant` set the crossfade length is ignored and the whole window is a
/// squared Hann shape. `window` holds at least `length` floats.
void makeCrossfadeWindow(float* window, int length, int crossfadeLength, bool variant);

/// Raised-cosine flanks over the first and the last `fadeLength` samples, 1.0
/// in between; the rising and the falling flank of one fade length add up to 1.
/// `window` holds at least `length` floats.
void makeRaisedCosineWindow(float* window, int length, int fadeLength);
