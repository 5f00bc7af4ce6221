// A chain a user could build instead from open LV2 plugins, run in this
// process through lilv as a plugin host runs them: a 30 Hz high-pass, a slow
// wideband compressor, a five-band multiband compressor at the multiband's
// own crossovers and a brick-wall limiter (Debian's lsp-plugins-lv2), in
// 1,024-frame stereo blocks. The benchmarks time it beside the processor's
// chain on the same programme. Without lilv or the plugins, `error` says so.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dspbench {

class Lv2Chain {
public:
    /// The chain at `rate` on `frames` frames of `left` and `right`.
    Lv2Chain(const std::vector<float>& left, const std::vector<float>& right, int frames, double rate);
    ~Lv2Chain();
    Lv2Chain(const Lv2Chain&) = delete;
    Lv2Chain& operator=(const Lv2Chain&) = delete;

    /// CPU seconds of this thread for one pass over the programme.
    double run() { return run(0, frames_); }
    /// CPU seconds of this thread for `frames` frames of the programme from
    /// frame `from` on, wrapping at its end (the plugins' state runs on from
    /// the previous call, as a stream's does).
    double run(long from, long frames);
    /// The output's peak of the last run (the chain did work on it).
    float lastPeak() const { return peak_; }

    std::string error;

private:
    struct Host;
    std::unique_ptr<Host> host_;
    const std::vector<float>& left_;
    const std::vector<float>& right_;
    int frames_ = 0;
    float peak_ = 0.0f;
};

} // namespace dspbench
