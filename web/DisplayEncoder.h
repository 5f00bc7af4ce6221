#pragma once
// The web server's display encoder: turns the live display parameters' data
// into the compact words the browser draws: the spectrum waterfall, the RF
// spectrum with its mask, the waveform family (oscilloscope, goniometer,
// declipper window) as column strokes, the multiplex spectrum, the
// equaliser curve with its band bars and the multiband band curves.
//
// One encoder per server; used by one request at a time, under the server's
// lock, so its scratch needs no lock of its own. Nothing allocates per
// request: the draw buffers grow only when a longer span is first drawn.

#include "params/ViewSlots.h"
#include "params/WaveParams.h"
#include "params/WebDisplayEncoder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class BlackmanHarris;
class PastSampleRing;

namespace web {

class DisplayEncoder final : public WebDisplayEncoder {
public:
    DisplayEncoder();
    ~DisplayEncoder() override;
    DisplayEncoder(const DisplayEncoder&) = delete;
    DisplayEncoder& operator=(const DisplayEncoder&) = delete;

    WaveColumns& columns() override { return *columns_; }
    /// `width` (1 .. 2,048) columns of the wave's span for a picture `height`
    /// rows high; a span whose delay would reach past 5 s is drawn with less
    /// delay. Without history or buffers the columns are empty.
    void encodeWave(int view, int width, int height, PWave& wave, bool force, float delay) override;
    /// Returns the column count: `width`, or fewer when the spectrum has fewer bins.
    int encodeMpx(int view, int width, int height, PMpx& mpx) override;
    void encodeDcWave(int width, int height, PDcWave& wave, float delay) override;
    /// `frames` (1 .. 1,024) waterfall frames of `bins` (1 .. 256) byte columns each.
    const std::uint16_t* encodeSpectrum(int view, int frames, int bins, PSpectrum& spectrum, int& count) override;
    /// `points` (1 .. 1,024) mask rows and value pairs for a picture `rows` high.
    const std::uint16_t* encodeRf(int points, int rows, RfSpectrumSource& rf, int& count) override;
    /// Range, kind, band bars, the stored values and the response at 44.1
    /// and 48 kHz.
    const std::uint16_t* encodePeq(int view, int width, int height, PPeq& peq, float delay, int& count) override;
    /// One or two passes of every band's curve (the second with the band
    /// gains) as `width` rows each, then the band bars of both sources.
    const std::uint16_t* encodeMbBands(int view, int width, int height, PMbBands& bands, bool flag, float delay,
                                       int& count) override;

    /// Draws samples `skip` .. n − 1 of `a` into the columns (`b` marks
    /// samples, at index i >> shift, when `marker` is set). Public for tests.
    void encodeWaveColumns(int width, int height, std::int32_t n, std::int32_t skip, const float* a,
                           const float* b, bool marker, int shift);

private:
    /// Marks columns 0 .. width - 1 as holding nothing.
    void clearColumns(int width);
    /// Records a point in the four pixels it touches, by its sub-pixel place.
    void plotPoint(float x, float y);
    /// Marks the clip row of column x for a marked point at row y.
    void markPoint(float x, float y, int height);
    /// 33 band levels of the last 8,192 samples of `ring` at `out[pos]`
    /// (one word 0 without a ring); returns the position after them.
    int encodeBands(int view, PastSampleRing* ring, std::uint16_t* out, int pos, float delay, double offset);
    /// Appends the response at `rate` (cache slot `slot`) as a count and points.
    int appendPeqResponse(PPeq& peq, int view, int curve, int slot, float rate, bool force,
                          std::uint16_t* out, int pos);

    std::unique_ptr<WaveColumns> columns_;
    std::vector<std::uint16_t> words_;
    /// For a point at sub-pixel (x, y) in eighths, the stroke (0: none) of
    /// its top-left, top-right, bottom-left and bottom-right pixel.
    std::uint8_t strokes_[8][8][4] = {};
    WaveDrawRecord draw_;
    std::unique_ptr<BlackmanHarris> analyser_;
    std::vector<float> bandScratch_;
    std::vector<float> windowScratch_;
    /// Per view the two responses (44.1 and 48 kHz) and the equaliser last drawn.
    std::vector<float> peqCurves_;
    std::array<const PPeq*, kViewCount> peqOf_{};
    /// A spectrum column's bins: the partial bins at both ends with their
    /// shares and the whole ones between, for the bin count and width last drawn.
    struct SpectrumSpan {
        double lowWeight = 0.0;
        double highWeight = 0.0;
        int lowBin = 0;
        int highBin = 0;
        int first = 0;
        int last = -1;
    };
    std::array<SpectrumSpan, 256> spans_{};
    int spanBins_ = -1;
    int spanWidth_ = -1;
    float bandScale_ = -1.0f;
    int bandWidth_ = -1;
    int bandPoints_ = -1;
    std::array<std::int32_t, 2048> bandColumns_{};
};

} // namespace web
