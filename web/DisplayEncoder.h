#pragma once
// The web server's display encoder: turns the live display parameters' data
// into the compact words the browser draws. The spectrum waterfall and the
// RF spectrum with its mask are encoded here; the waveform family, the
// multiplex spectrum, the equaliser curve and the band curves are not yet:
// their records carry empty columns (nothing to draw) or no words.
//
// One encoder per server; used by one request at a time, under the server's
// lock.

#include "params/WebDisplayEncoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace web {

class DisplayEncoder final : public WebDisplayEncoder {
public:
    DisplayEncoder();

    WaveColumns& columns() override { return *columns_; }
    void encodeWave(int view, int width, int height, PWave& wave, bool force, float delay) override;
    int encodeMpx(int view, int width, int height, PMpx& mpx) override;
    void encodeDcWave(int width, int height, PDcWave& wave, float delay) override;
    /// `frames` (1 .. 1,024) waterfall frames of `bins` (1 .. 256) byte columns each.
    const std::uint16_t* encodeSpectrum(int view, int frames, int bins, PSpectrum& spectrum, int& count) override;
    /// `points` (1 .. 1,024) mask rows and value pairs for a picture `rows` high.
    const std::uint16_t* encodeRf(int points, int rows, RfSpectrumSource& rf, int& count) override;
    const std::uint16_t* encodePeq(int view, int width, int height, PPeq& peq, float delay, int& count) override;
    const std::uint16_t* encodeMbBands(int view, int width, int height, PMbBands& bands, bool flag, float delay,
                                       int& count) override;

private:
    /// Marks columns 0 .. width - 1 as holding nothing.
    void clearColumns(int width);

    std::unique_ptr<WaveColumns> columns_;
    std::vector<std::uint16_t> words_;
};

} // namespace web
