// The displays of a parameter set built over a processing instance read the
// instance's own records: its meter histories, its rings of past samples and
// the route status texts of its sound-card record.
#include "params/InstanceDisplaySources.h"

#include "audio_io/InstanceIo.h"
#include "dsp/BS412Limiter.h"
#include "dsp/DeclipperWrapper.h"
#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/Framework.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/MeterParams.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/WaveParams.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kInputWave = 2612;   // PARAM_INPUT_WAVE
constexpr int kCpuActual = 10665;  // ID_CPU_ACTUAL
constexpr int kCpuThread0 = 11046; // ID_CPU_ACTUAL_INTERNAL_THREAD_0
constexpr int kScInput = 10281;    // ID_Sc_Input

class InstanceDisplaySourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    testsupport::TempDir home;
    testsupport::ScopedWorkingDirectory cwd{home.path()};
    std::unique_ptr<Common> common =
        std::make_unique<Common>(nullptr, false, home.path().string().c_str());

    /// Runs a second of a stereo tone (peak 8000) through the instance and
    /// stops its framework; returns the tone as it went in.
    std::vector<float> processTone() {
        common->fftOrderSetting = 9;
        common->pendingThreadCounts = 2;
        common->applyInstanceSettings();
        std::vector<float> block(2 * 48000);
        for (int i = 0; i < 48000; ++i)
            block[2 * i] = block[2 * i + 1] = 8000.0f * std::sin(0.05f * static_cast<float>(i));
        const std::vector<float> in = block;
        common->processInterleaved(block.data(), true, 48000, nullptr, 48000.0f);
        common->mainFramework->stop();
        return in;
    }
};

TEST_F(InstanceDisplaySourcesTest, TheDisplaysShowWhatTheInstanceProcessed) {
    ParSet set(common.get(), nullptr);
    const std::vector<float> in = processTone();

    // The input wave reads the input ring from where the view was restarted
    // (the collect's aligned start), one trigger margin of 256 behind.
    auto* wave = dynamic_cast<PWave*>(set.param(kInputWave));
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(wave->source, nullptr);
    common->setOldSamplesValue(0);
    const int start = wave->source->writePosition(0);
    ASSERT_GT(start, 1000);
    std::vector<float> trace(256, -1.0f);
    int shift = 0;
    wave->readSamples(0, trace.data(), nullptr, 256, &shift, 0);
    for (int i = 0; i < 256; i += 17)
        ASSERT_NEAR(trace[i], in[2 * (start - 512 + i)], 0.01f) << i;

    // The load meters show their histories' newest entries, thread k its own.
    auto* total = dynamic_cast<PDisplayOne*>(set.param(kCpuActual));
    ASSERT_NE(total, nullptr);
    MeterHistory& history = common->histories->meters[DisplayHistories::kCpuActual];
    ASSERT_EQ(total->source, &history);
    EXPECT_GT(history.writeIndex.load(), 0);
    // The first read folds every entry since the start; the next reads the newest.
    total->updateDisplay(0, 0.0f);
    total->updateDisplay(0, 0.0f);
    float a, g, bl, bg, m;
    total->getMeterLevels(0, &a, &g, &bl, &bg, &m);
    EXPECT_EQ(a, history.newest(0));
    EXPECT_EQ(g, history.newest(1));
    for (int k = 0; k < 7; ++k) {
        auto* thread = dynamic_cast<PDisplayOne*>(set.param(kCpuThread0 + k));
        ASSERT_NE(thread, nullptr) << k;
        EXPECT_EQ(thread->source, &common->histories->meters[DisplayHistories::kCpuThread0 + k])
            << k;
        EXPECT_EQ(thread->textSource, nullptr) << k;
    }
}

// The output scopes read the instance's output rings at the level played:
// the normal output wave the processed output, the rotator's pair the
// signal on either side of the phase step (the FM wave the composite
// output, made only with the multiplex, and the transmitter page's
// multiplex spectrum the same ring).
TEST_F(InstanceDisplaySourcesTest, TheOutputWavesShowTheProcessedSignal) {
    ParSet set(common.get(), nullptr);
    processTone();
    common->setOldSamplesValue(0);
    const std::pair<int, const char*> waves[] = {{10327, "OUTPUT_NORMAL_WAVE"},
                                                 {11062, "INPUT_WAVE_PHASEROTATION"},
                                                 {11063, "OUTPUT_WAVE_PHASEROTATION"}};
    for (const auto& [id, name] : waves) {
        SCOPED_TRACE(name);
        auto* wave = dynamic_cast<PWave*>(set.param(id));
        ASSERT_NE(wave, nullptr);
        ASSERT_NE(wave->source, nullptr);
        std::vector<float> trace(2048, 0.0f);
        int shift = 0;
        wave->readSamples(0, trace.data(), nullptr, 2048, &shift, 0);
        float peak = 0.0f;
        for (float v : trace)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 4000.0f) << "the tone's peak is 8000";
        EXPECT_LT(peak, 12000.0f);
    }
    auto* fm = dynamic_cast<PWave*>(set.param(10252));
    ASSERT_NE(fm, nullptr);
    EXPECT_NE(fm->source, nullptr) << "OUTPUT_FM_WAVE";
    auto* spectrum = dynamic_cast<PMpx*>(set.param(10251));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->source, fm->source) << "OUTPUT_FM_MPX";
    // Each FM analyser's page shows its own input: the spectrum and the wave
    // of the incoming multiplex share a ring, the demodulated wave has its
    // own, and the second analyser's differ from the first's.
    const auto ring = [&](int id) {
        auto* w = dynamic_cast<PWave*>(set.param(id));
        return w != nullptr ? w->source : nullptr;
    };
    struct Analyser {
        int spectrum, wave, demodulated;
    } analysers[] = {{11008, 11006, 11007}, {11020, 11018, 11019}, {11024, 11022, 11023}};
    for (const Analyser& a : analysers) {
        SCOPED_TRACE(a.spectrum);
        ASSERT_NE(ring(a.spectrum), nullptr);
        EXPECT_EQ(ring(a.wave), ring(a.spectrum));
        ASSERT_NE(ring(a.demodulated), nullptr);
        EXPECT_NE(ring(a.demodulated), ring(a.spectrum));
        // Both waves draw from the start, over the incoming wave's span,
        // one trace each.
        auto* wave = dynamic_cast<PWave*>(set.param(a.wave));
        auto* demodulated = dynamic_cast<PWave*>(set.param(a.demodulated));
        EXPECT_FLOAT_EQ(wave->value, 10.0f);
        EXPECT_EQ(demodulated->master, wave);
        EXPECT_GT(demodulated->spanSamples(), 0);
        EXPECT_FALSE(wave->hasSecondTrace() || demodulated->hasSecondTrace());
        EXPECT_EQ(std::string(wave->valueText(0, 0, 10.0f)).find("Disabled"), std::string::npos);
    }
    EXPECT_EQ(ring(11020), ring(11008));
    EXPECT_NE(ring(11024), ring(11020));
    EXPECT_NE(ring(11023), ring(11019));
}

TEST_F(InstanceDisplaySourcesTest, ABufferMeterShowsItsRoutesStatusText) {
    ParSet set(common.get(), nullptr);
    auto* meter = dynamic_cast<PDisplayOne*>(set.param(kScInput));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->source, &common->histories->meters[DisplayHistories::kScInput]);
    char text[128];
    meter->updateDisplay(3, 0.0f);
    EXPECT_FALSE(meter->copyExtraText(text));
    common->io->restartedOverflow[2] = true; // the main input's route
    meter->updateDisplay(3, 0.0f);
    ASSERT_TRUE(meter->copyExtraText(text));
    EXPECT_STREQ(text, "Stream restarted after BUFFER OVERFLOW");
    common->io->restartedOverflow[2] = false;
    meter->updateDisplay(3, 0.0f);
    EXPECT_FALSE(meter->hasExtraText());

    InstanceDisplaySources sources(common.get());
    for (const int outside : {-1, InstanceIo::kCodes})
        EXPECT_FALSE(sources.routeStatus()->routeStatusText(outside, text)) << outside;
    EXPECT_EQ(sources.meter(DisplayHistories::kMeters), nullptr);
    EXPECT_EQ(sources.setRing(OldSamplesSet::kSetRings), nullptr);
    EXPECT_EQ(sources.holderRing(5), nullptr); // a holder slot the set leaves empty
}

TEST_F(InstanceDisplaySourcesTest, AzimuthAndRotatorPagesReadTheirBlocks) {
    InstanceDisplaySources sources(common.get());
    ASSERT_NE(sources.azimuth(), nullptr);
    ASSERT_NE(sources.phaseRotator(), nullptr);
    // A point the phase-issues block pushed shows once, scaled by its limit.
    Stereo& issues = *common->mainChain->stereo;
    issues.history.push(0.002f, true, 0.001f);
    issues.history.maxSlope.set(0.004f);
    EXPECT_TRUE(sources.azimuth()->takeNewPoints());
    EXPECT_FALSE(sources.azimuth()->takeNewPoints());
    EXPECT_EQ(sources.azimuth()->pointFlag(0), 1);
    EXPECT_FLOAT_EQ(sources.azimuth()->pointX(0) / sources.azimuth()->normaliser(), 0.5f);
    EXPECT_FLOAT_EQ(sources.azimuth()->pointY(0) / sources.azimuth()->normaliser(), 0.25f);
    EXPECT_EQ(sources.azimuth()->pointY(1), AzimuthHistory::kNoPoint);
    EXPECT_EQ(sources.azimuth()->displayRange(), 60.0f);
    // The rotator curve of the instance's rotator settings: the bins of its
    // 4,096-point analysis up to 10 kHz (928 at 44.1 kHz).
    std::int32_t count = 0;
    const float* curve = sources.phaseRotator()->computeResponse(count);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(count, 928);
    EXPECT_TRUE(sources.phaseRotator()->takeResultChanged());
    sources.phaseRotator()->updateCoefficients();
    EXPECT_FALSE(sources.phaseRotator()->takeResultChanged());
    common->processingSettings->phaseRotation.rotations = 2.0f;
    sources.phaseRotator()->updateCoefficients();
    EXPECT_TRUE(sources.phaseRotator()->takeResultChanged());
}

// The BS412 pages' graphs read the main chain's limiter: its quarter-second
// rings at its write position, once its first run has filled them.
TEST_F(InstanceDisplaySourcesTest, TheBs412GraphsReadTheMainChainsLimiter) {
    ParSet set(common.get(), nullptr);
    auto* level = dynamic_cast<PBs412*>(set.param(OUTPUT_BS412_1));
    auto* history = dynamic_cast<PBs412*>(set.param(OUTPUT_BS412_2));
    ASSERT_TRUE(level != nullptr && history != nullptr);
    ASSERT_TRUE(level->isLevelGraph() && history->isHistoryGraph());
    BS412Limiter& limiter = *common->mainChain->bs412;
    EXPECT_FALSE(level->hasHistory()) << "nothing to draw before the limiter ran";
    limiter.historyAllocated.store(true);
    limiter.historySlot.store(7);
    ASSERT_NE(limiter.history[9], nullptr);
    limiter.history[9][7] = 0.5f;
    limiter.history[1][7] = 0.25f;
    ASSERT_TRUE(level->hasHistory() && history->hasHistory());
    EXPECT_EQ(level->getWritePosition(), 7);
    EXPECT_EQ(level->getHistoryRing(9)[PBs412::ringIndex(7, 0)], 0.5f);
    EXPECT_EQ(history->getHistoryRing(1)[7], 0.25f);
    EXPECT_EQ(history->getHistoryRing(Bs412Source::kRings), nullptr);
}

// The FM hiss display follows its block: refreshed after the block analysed
// frames of a stereo signal, and not again until it analyses more.
TEST_F(InstanceDisplaySourcesTest, TheFmHissDisplayRefreshesAfterItsBlockAnalysed) {
    ParSet set(common.get(), nullptr);
    Param* hiss = set.param(OUTPUT_FMHISS);
    ASSERT_NE(hiss, nullptr);
    ASSERT_TRUE(hiss->isLiveDisplay());
    const auto refreshed = [&] {
        hiss->takeChanged(0);
        hiss->updateDisplay(0, 0.0f);
        return hiss->takeChanged(0);
    };
    EXPECT_FALSE(refreshed()); // nothing analysed yet
    common->fftOrderSetting = 11;
    common->processingSettings->fmHiss.enabled = true;
    common->applyInstanceSettings();
    std::vector<float> block(2 * 48000);
    for (int i = 0; i < 48000; ++i) {
        block[2 * i] = 8000.0f * std::sin(0.05f * static_cast<float>(i));
        block[2 * i + 1] = 8000.0f * std::sin(0.07f * static_cast<float>(i));
    }
    common->processInterleaved(block.data(), true, 48000, nullptr, 48000.0f);
    common->mainFramework->stop();
    EXPECT_TRUE(refreshed());
    EXPECT_FALSE(refreshed());
}

// The repair and highs pages' spectra and the declipper's waves read what the
// running blocks analysed: a clipped tone through the declipper and the highs
// enhancer; the dehummer's history (which fills once it has learnt a noise
// profile) is written in place; the AGC's band graph reads its block.
TEST_F(InstanceDisplaySourcesTest, SpectraAndDeclipperWavesShowWhatTheirBlocksAnalysed) {
    ParSet set(common.get(), nullptr);
    common->fftOrderSetting = 11;
    common->processingSettings->declipper.enabled = 1;
    common->processingSettings->highs.on = 1;
    common->applyInstanceSettings();
    std::vector<float> block(2 * 96000);
    for (int i = 0; i < 96000; ++i) // a tone clipped at half its peak
        block[2 * i] = block[2 * i + 1] =
            std::clamp(20000.0f * std::sin(0.031f * static_cast<float>(i)), -10000.0f, 10000.0f);
    for (int i = 0; i < 96000; i += 1000)
        common->processInterleaved(block.data() + 2 * i, i == 0, 1000, nullptr, 48000.0f);
    common->mainFramework->stop();
    const ProcessingChain& chain = *common->mainChain;

    // Each spectrum display follows its block's counter and shows its newest
    // column of magnitudes; both layers of one block share the source.
    SpectrumHistoryRing& hum = *common->mainChain->pnr->displayRing;
    for (int layer = 0; layer < 2; ++layer) {
        SpectrumHistoryRecord& c = (layer == 0 ? hum.before : hum.after)[0][6];
        c.values[SpectrumHistoryRecord::kCountIndex] = 40.0f;
        c.values[12] = 5000.0f + layer;
    }
    hum.peak[0][6] = 5000.0f;
    hum.published = 6;
    for (const std::int32_t id :
         {INPUT_HIYF, OUTPUT_HIYF, INPUT_DEHUMMER_INPUT, INPUT_DEHUMMER_OUTPUT}) {
        auto* spectrum = dynamic_cast<PSpectrum*>(set.param(id));
        ASSERT_NE(spectrum, nullptr) << id;
        ASSERT_NE(spectrum->source, nullptr) << id;
        EXPECT_NE(spectrum->source->frameCounter(), 0) << id;
        spectrum->updateDisplay(0, 0.0f);
        EXPECT_TRUE(spectrum->takeChanged(0)) << id;
        const float* column = nullptr;
        const int count =
            spectrum->getColumn(0, id == OUTPUT_HIYF || id == INPUT_DEHUMMER_OUTPUT, 0, 0, &column);
        ASSERT_NE(column, nullptr) << id;
        EXPECT_GT(count, 0) << id;
        EXPECT_GT(*std::max_element(column, column + count), 0.0f) << id;
        EXPECT_GT(spectrum->getPeak(0, 0, 1023), 1.0f) << id;
    }
    const float* column = nullptr;
    EXPECT_EQ(
        dynamic_cast<PSpectrum*>(set.param(INPUT_DEHUMMER_OUTPUT))->getColumn(0, 1, 0, 0, &column),
        40);
    EXPECT_EQ(column[12], 5001.0f) << "the output layer";
    // Each display names the layer it draws: the input or the output spectrum.
    for (const auto& [id, layer] : {std::pair{INPUT_HIYF, 0},
                                    {OUTPUT_HIYF, 1},
                                    {INPUT_MP3HOLE, 0},
                                    {OUTPUT_MP3HOLE, 1},
                                    {INPUT_MP3HOLE_2, 0},
                                    {OUTPUT_MP3HOLE_2, 1},
                                    {INPUT_DEHUMMER_INPUT, 0},
                                    {INPUT_DEHUMMER_OUTPUT, 1},
                                    {INPUT_DEHUMMER_INPUT_MIC, 0},
                                    {INPUT_DEHUMMER_OUTPUT_MIC, 1}})
        EXPECT_EQ(dynamic_cast<PSpectrum*>(set.param(id))->getDisplayMode(), layer) << id;
    for (const std::int32_t id : {INPUT_DEHUMMER_INPUT, INPUT_DEHUMMER_OUTPUT}) {
        auto* spectrum = dynamic_cast<PSpectrum*>(set.param(id));
        spectrum->getColumn(0, spectrum->getDisplayMode(), 0, 0, &column);
        EXPECT_EQ(column[12], id == INPUT_DEHUMMER_INPUT ? 5000.0f : 5001.0f) << id;
    }
    EXPECT_EQ(dynamic_cast<PSpectrum*>(set.param(INPUT_MP3HOLE))->source,
              dynamic_cast<PSpectrum*>(set.param(OUTPUT_MP3HOLE_2))->source);
    EXPECT_NE(dynamic_cast<PSpectrum*>(set.param(INPUT_DEHUMMER_INPUT_MIC))->source,
              dynamic_cast<PSpectrum*>(set.param(INPUT_DEHUMMER_INPUT))->source);

    // The declipper's waves: a window of the last block around the largest
    // output sample, the input display its input, the output its output.
    const DeclipperScope& scope = *chain.declipWrapper->scope;
    ASSERT_GT(scope.scopeLength, 512);
    for (const auto& [id, channel, array] :
         {std::tuple{PARAM_DCWAVE_IN, 0, DeclipperScope::InputL},
          std::tuple{PARAM_DCWAVE_OUT, 0, DeclipperScope::OutputL},
          std::tuple{PARAM_DCWAVE_OUT_R, 1, DeclipperScope::OutputR}}) {
        auto* wave = dynamic_cast<PDcWave*>(set.param(id));
        ASSERT_NE(wave, nullptr) << id;
        wave->updateDisplay(0, 0.0f);
        EXPECT_EQ(wave->records[0].count, 512) << id;
        std::vector<float> samples(512, -1.0f), flags(512, -1.0f);
        wave->copyWindowAroundPeak(samples.data(), flags.data(), nullptr, nullptr, 512);
        const float* search = scope.data[DeclipperScope::OutputL + channel];
        const int peak = static_cast<int>(
            std::max_element(search + 256, search + scope.scopeLength - 256) - search);
        EXPECT_EQ(samples[256], scope.data[array][peak]) << id;
        EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 5000.0f) << id;
    }
    // The veil shows four arrays; a display takes the new data once.
    auto* veil = dynamic_cast<PDcWave*>(set.param(PARAM_DCWAVE_VEIL));
    EXPECT_EQ(veil->arrays[3], scope.data[DeclipperScope::UpperVeilL]);
    EXPECT_EQ(veil->arrays[4], scope.data[DeclipperScope::LowerVeilL]);
    EXPECT_EQ(chain.declipWrapper->viewNewData[0].load(), 0);

    // The AGC's band graph reads its multiband block.
    auto* graph = dynamic_cast<PMbBands*>(set.param(ID_AGC2_GRAPH));
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(graph->block, nullptr);
    common->mainChain->lowMultiband->settings->bandCount = 3;
    common->mainChain->multiband3->settings->bandCount = 5;
    EXPECT_EQ(graph->getBandCount(), 3);
}

// The main multibands' band graphs draw the spectra of the signal into and
// out of their block behind the curves, and the AGC side-chain curve the
// set's third ring: the chain fills the multiband rings with what passed.
TEST_F(InstanceDisplaySourcesTest, BandGraphsAndTheSideChainCurveHaveTheirRings) {
    ParSet set(common.get(), nullptr);
    processTone();
    const auto loudest = [](PastSampleRing* ring) {
        float peak = 0.0f;
        for (std::int32_t i = 0; i < ring->length(); ++i)
            peak = std::max(peak, std::fabs(ring->sample(i)));
        return peak;
    };
    PastSampleRing* seen[4] = {};
    int k = 0;
    for (int id : {ID_MULTIBAND3_GRAPH, ID_MULTIBAND5_GRAPH}) {
        auto* graph = dynamic_cast<PMbBands*>(set.param(id));
        ASSERT_NE(graph, nullptr) << id;
        for (PastSampleRing* ring : graph->rings) {
            ASSERT_NE(ring, nullptr) << id;
            EXPECT_GT(loudest(ring), 1000.0f) << id;
            for (int j = 0; j < k; ++j)
                EXPECT_NE(ring, seen[j]) << id;
            seen[k++] = ring;
        }
    }
    // The other band graphs draw no bars.
    for (int id : {ID_NCME_GRAPH, ID_AGC2_GRAPH}) {
        auto* graph = dynamic_cast<PMbBands*>(set.param(id));
        ASSERT_NE(graph, nullptr) << id;
        EXPECT_EQ(graph->rings[0], nullptr) << id;
        EXPECT_EQ(graph->rings[1], nullptr) << id;
    }
    auto* curve = dynamic_cast<PPeq*>(set.param(PARAM_Dualband_peq));
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->ring, nullptr);
    EXPECT_EQ(curve->ring->length(), common->oldSamples->rings[2]->length());
    EXPECT_GT(loudest(curve->ring), 1000.0f);
}

TEST_F(InstanceDisplaySourcesTest, WithoutAnInstanceTheDisplaysHaveNoSources) {
    ParSet set(nullptr, nullptr);
    EXPECT_EQ(dynamic_cast<PWave*>(set.param(kInputWave))->source, nullptr);
    EXPECT_EQ(dynamic_cast<PDisplayOne*>(set.param(kScInput))->source, nullptr);
    EXPECT_EQ(dynamic_cast<PDisplayOne*>(set.param(kScInput))->textSource, nullptr);
    EXPECT_EQ(dynamic_cast<PSpectrum*>(set.param(INPUT_HIYF))->source, nullptr);
    EXPECT_EQ(dynamic_cast<PDcWave*>(set.param(PARAM_DCWAVE_IN))->sampleCount, nullptr);
}

TEST_F(InstanceDisplaySourcesTest, AReaderKeepsTheStorageItReadsUntilItEnds) {
    OldSamples& ring = *common->oldSamples->rings[0];
    OldSamplesRing source(ring);
    const int before = ring.length();
    for (int i = 0; i < before + 10; ++i)
        ring.write(static_cast<float>(i));
    EXPECT_EQ(source.takeWrittenSinceCheck(), before + 10); // a whole wrap counts
    EXPECT_EQ(source.takeWrittenSinceCheck(), 0);

    source.requestLength(before + 5000);
    source.requestLength(10); // never lowers the request
    EXPECT_EQ(ring.requestedLength.load(), before + 5000);

    source.beginRead(4);
    ring.grow(before + 5000);
    EXPECT_FALSE(ring.releaseOld()); // view 4 still holds the old storage
    EXPECT_EQ(source.length(), before);
    source.endRead(4);
    EXPECT_TRUE(ring.releaseOld());
    EXPECT_EQ(source.length(), before + 5000 + OldSamples::kSpare);
}

} // namespace
