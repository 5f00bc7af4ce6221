#pragma once
// The texts that state what a status or summary parameter holds, as the
// window's readouts and the web pages show them: the status line's
// summaries (quality and latency, CPU load, the FM and RDS summary, the
// sound-card outputs), the activity of the displays that only flag new
// analysis data (the FM hiss remover, the pre-limiter), the codec's error
// list, a message without a title, the band-pass corners, the sound card's
// buffering, the RDS texts on air and the resampler's state. Texts are in
// ISO 8859-1, as every view text.

#include <string>

class Param;

/// Whether `readoutText` has a text for parameters of this type code.
bool hasReadoutText(int type);

/// The text shown for `p` (empty for a type without one). `updates` is how
/// often the parameter reported new data so far: the activity displays say
/// it. Lines are separated by line feeds.
std::string readoutText(Param& p, long updates = 0);
