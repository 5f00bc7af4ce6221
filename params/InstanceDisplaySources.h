#pragma once
// The display sources of one processing instance: adapters from what the
// display parameters read (DisplaySources.h) to the instance's own records,
// namely the route status texts of its sound-card record, its rings of past
// samples, its RF analysers and its meter histories.
//
// The parameter set builds one when it is built over an instance and hands
// its sources to the displays; it must not outlive the instance. Readers are
// the interface and web threads; the instance writes the records on its
// audio threads without a lock.

#include "dsp/DisplayValue.h"
#include "params/DisplaySources.h"
#include "params/definitions/BlockMeterResolver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class BS412Limiter;
class Common;
struct DeclipperScope;
struct HighsSharedRing;
class InstanceIo;
class OldSamples;
class PhaseRotation;
class Rf;
class Stereo;
struct SpectrumHistoryRing;
class ProcessingChain;

/// The sound-card layer's status texts of the instance's routes (codes 0 to 5).
class InstanceRouteStatus : public RouteStatusSource {
public:
    explicit InstanceRouteStatus(InstanceIo& io) : io_(io) {}
    /// False for a route outside 0 .. 5 or a route without a problem.
    bool routeStatusText(int route, char* text) override;

private:
    InstanceIo& io_;
};

/// One ring of past samples as the wave, multiplex and equaliser displays read
/// it. The per-view bookkeeping is the ring's, shared by every display of it.
class OldSamplesRing : public PastSampleRing {
public:
    explicit OldSamplesRing(OldSamples& ring) : ring_(ring) {}

    std::int32_t length() const override;
    float samplesPerSecond() const override;
    /// Every ring is read entry by entry at unit gain.
    std::int32_t factor() const override { return 1; }
    /// The aligned start the view was last restarted at (the newest write
    /// position outside the views).
    std::int32_t writePosition(int view) const override;
    float sample(std::int32_t index) const override;
    /// Raises the ring's requested length to `samples` (never lowers it).
    void requestLength(std::int32_t samples) override;
    /// Marks the view active and the storage it reads in use until endRead.
    void beginRead(int view) override;
    void endRead(int view) override;
    bool resizing() const override;
    std::int64_t takeWrittenSinceCheck() override;
    PastSampleViewState& viewState(int view) override;

private:
    OldSamples& ring_;
    PastSampleViewState views_[kViewCount];
    /// The storage each view marked in use (released in endRead).
    void* marked_[kViewCount] = {};
    std::atomic<std::int64_t> checked_{0};
};

/// An RF analyser's display spectra: the analyser's 245 points p lie in
/// cells p + 6 of the display's arrays (its carrier point 122 at cell 128).
/// Whenever the analyser has analysed, its maxima are taken (which clears
/// them in the analyser) and raised into spectrum A (which the display clears
/// after drawing) and spectrum B (the peak hold, which only resetSpectra
/// clears).
class RfSpectrum : public RfSpectrumSource {
public:
    /// The display cell of the analyser's first point.
    static constexpr int kFirstCell = 128 - 122;

    explicit RfSpectrum(Rf& rf);
    float* spectra() override { return spectra_; }
    /// Counts the analyses taken; takes the spectra when the analyser has
    /// analysed since the last take.
    std::int32_t frameCounter() const override;
    void resetSpectra() override;

private:
    Rf& rf_;
    mutable std::mutex lock_;
    mutable std::int32_t counter_ = 0;
    mutable int seen_ = 0;
    mutable float spectra_[512] = {};
};

/// The azimuth display's points: the main chain's phase-issues block's
/// history (estimate, validity, applied slope), scaled by its limit slope.
class StereoAzimuth : public AzimuthSource {
public:
    explicit StereoAzimuth(Stereo& block) : block_(block) {}
    bool takeNewPoints() override;
    std::uint8_t pointFlag(int i) const override;
    float pointX(int i) const override;
    float pointY(int i) const override;
    float normaliser() const override;
    float displayRange() const override;

private:
    Stereo& block_;
};

/// The pre-limiter display's data: the data-ready byte of the first
/// single-channel engine of the clipper the main chain names for its
/// displays (taken with one exchange). Without that clipper or its engine
/// there is no data.
class ClipperPreclip : public PreclipSource {
public:
    explicit ClipperPreclip(ProcessingChain& chain) : chain_(chain) {}
    bool takeDataReady() override;

private:
    ProcessingChain& chain_;
};

/// The rotator page's curve: the instance's own rotation analyser, computed
/// at 4,096 points on the interface thread.
class RotatorCurve : public PhaseRotationSource {
public:
    explicit RotatorCurve(PhaseRotation& analyser) : analyser_(analyser) {}
    const float* computeResponse(std::int32_t& count) override;
    void updateCoefficients() override;
    bool takeResultChanged() override;

private:
    PhaseRotation& analyser_;
};

/// The BS412 limiter's display histories (its quarter-second rings), as
/// its history and level graphs read them. The limiter writes them on its
/// audio thread; the graphs read them without a lock.
class Bs412History : public Bs412Source {
public:
    explicit Bs412History(BS412Limiter& limiter) : limiter_(limiter) {}
    bool takeNewLevel() override;
    bool takeNewHistory() override;
    bool hasHistory() const override;
    std::int32_t writePosition() const override;
    const float* ring(int k) const override;

private:
    BS412Limiter& limiter_;
};

/// The spectrum history of the highs engines (the spectral enhancer's and
/// the hole filler's shared ring): layer 0 the input magnitudes, layer 1
/// those of the input with the product added. The counter is where the
/// last complete frame ends (the frames of a running call are reserved
/// ahead of it).
class HighsSpectrumHistory : public SpectrumHistorySource {
public:
    explicit HighsSpectrumHistory(const HighsSharedRing& ring) : ring_(ring) {}
    const float* column(int layer, int channel, int index) const override;
    float peak(int channel, int index) const override;
    std::int32_t frameCounter() const override;

private:
    const HighsSharedRing& ring_;
};

/// The dehummer's spectrum history: layer 0 before filtering, layer 1
/// after; the counter is one past its last complete column.
class DehummerSpectrumHistory : public SpectrumHistorySource {
public:
    explicit DehummerSpectrumHistory(const SpectrumHistoryRing& ring) : ring_(ring) {}
    const float* column(int layer, int channel, int index) const override;
    float peak(int channel, int index) const override;
    std::int32_t frameCounter() const override;

private:
    const SpectrumHistoryRing& ring_;
};

/// What one of the declipper's wave displays reads of the main chain's
/// declipper scope: its per-view new-data flags, the stored sample count,
/// the peak-search array (the output wave of its channel) and its own
/// arrays in display order.
struct DcWaveSource {
    std::atomic<std::uint8_t>* newData = nullptr;
    const std::int32_t* sampleCount = nullptr;
    const float* peakSearch = nullptr;
    const float* arrays[4] = {};
};

class InstanceDisplaySources : public BlockMeterResolver {
public:
    /// Adapters over `instance`'s records; every source is null when the
    /// instance (or the record behind it) is missing.
    explicit InstanceDisplaySources(Common* instance);
    ~InstanceDisplaySources();
    InstanceDisplaySources(const InstanceDisplaySources&) = delete;
    InstanceDisplaySources& operator=(const InstanceDisplaySources&) = delete;

    RouteStatusSource* routeStatus() { return routeStatus_.get(); }
    /// Ring `slot` of the set (0 .. 29) and of its holder (0 .. 21).
    PastSampleRing* setRing(int slot);
    PastSampleRing* holderRing(int slot);
    /// RF analyser 0 (the composite output), 1 and 2 (the FM analyser's inputs).
    RfSpectrumSource* rfSpectrum(int analyser);
    /// Meter history `number` (0 .. 316) of the instance's display histories.
    MeterHistory* meter(int number);
    /// The history of meter `meter` + `index` of `block`, as the block meters
    /// of the display update number them; null outside the block's meters.
    MeterHistory* blockMeter(MeterBlock block, std::int32_t meter, std::int32_t index) override;
    /// The main chain's azimuth history and the rotator page's curve.
    AzimuthSource* azimuth() { return azimuth_.get(); }
    PhaseRotationSource* phaseRotator() { return rotator_.get(); }
    /// The main chain's BS412 limiter's histories (null without a main chain).
    Bs412Source* bs412History() { return bs412History_.get(); }
    /// The band display source of the main chain's multiband whose band
    /// display element is `graphId`; null for any other id.
    MultibandDisplaySource* multibandBands(std::int32_t graphId);
    /// The main chain's FM hiss remover's new-frame byte (null without one).
    DisplayByte* fmHissNewFrame() { return fmHissNewFrame_; }
    /// The advanced clipper's pre-limiter data (null without a main chain).
    PreclipSource* preclip() { return preclip_.get(); }
    /// The spectrum history the spectrum display `id` shows (the highs
    /// enhancer's, the hole filler's or a dehummer's); null for any other id
    /// or a block that was not built.
    SpectrumHistorySource* spectrum(std::int32_t id);
    /// The declipper scope arrays of wave display `id` (left and right
    /// input, veil and output displays); an empty source for any other id
    /// or without the main chain's declipper scope.
    DcWaveSource dcWave(std::int32_t id) const;

private:
    Common* instance_;
    std::unique_ptr<InstanceRouteStatus> routeStatus_;
    std::unique_ptr<OldSamplesRing> setRings_[30];
    std::unique_ptr<OldSamplesRing> holderRings_[22];
    std::unique_ptr<RfSpectrum> rf_[3];
    std::unique_ptr<StereoAzimuth> azimuth_;
    std::unique_ptr<RotatorCurve> rotator_;
    std::unique_ptr<Bs412History> bs412History_;
    static constexpr int kMultibandGraphs = 7;
    std::int32_t multibandGraphIds_[kMultibandGraphs] = {};
    std::unique_ptr<MultibandDisplaySource> multibandBands_[kMultibandGraphs];
    std::unique_ptr<ClipperPreclip> preclip_;
    std::unique_ptr<HighsSpectrumHistory> highsSpectrum_;
    std::unique_ptr<HighsSpectrumHistory> holeFillerSpectrum_;
    std::unique_ptr<DehummerSpectrumHistory> dehummerSpectrum_[2]; ///< main, microphone
    DeclipperScope* declipScope_ = nullptr;
    std::atomic<std::uint8_t>* declipNewData_ = nullptr;
    DisplayByte* fmHissNewFrame_ = nullptr;
};
