/*
 * Codes blocks of three channels with the help of one worker thread and steers the quantisers'
 * scale from the bits spent. encode writes workerInput_ and workerCount_ before it posts
 * workReady_, and reads codes_[1], intervalWidth_[1] and workerEnergy_ only after it has taken
 * workDone_; this order is what lets the two threads share plain members. configure, resetState
 * and updateRateControl use the same state_ without a lock, so they must not overlap a block being
 * coded.
 */
#include "codec/Encoder.h"

#include "codec/QuadrelContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace codec {

namespace {

template <class Q>
std::shared_ptr<Q> makeChannelQuantizer() {
    Q* q = new Q(); // aligned; null when the allocation failed (the size is printed)
    if (q == nullptr)
        throw std::bad_alloc();
    return std::shared_ptr<Q>(q);
}

} // namespace

template <class T, int N>
Codec<T, N>::Codec(QuadrelContext& context) : context_(context) {
    preFilter_[0].clear();
    preFilter_[1].clear();
    quantizer_[0] = makeChannelQuantizer<Quantizer<T, true>>();
    quantizer_[1] = makeChannelQuantizer<Quantizer<T, true>>();
}

template <class T, int N>
Encoder<T, N>::Encoder(QuadrelContext& context) : Codec<T, N>(context) {
    // The worker uses state_, so it is cleared before the thread starts.
    this->state_.clear();
    const std::int32_t priority =
        context.userSettings().getInt(UserSettings::IntegerSetting::EncoderThreadPriority);
    // A priority setting above 4 is replaced by 0.
    if (!worker_.start("codec encoder", [this] { workerLoop(); }, 0, priority <= 4 ? priority : 0))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread constructor failed");
}

template <class T, int N>
Encoder<T, N>::~Encoder() {
    // The semaphores' stop is sticky: a worker that is not waiting yet (it
    // has just posted a block) finds it at its next wait and ends there.
    running_.store(false);
    workReady_.abortWaiters();
    workDone_.abortWaiters();
    // The join comes before any member is destroyed, since the worker uses the buffers, the
    // semaphores and the coding state.
    worker_.join();
}

template <class T, int N>
void Encoder<T, N>::workerLoop() {
    auto& logger = this->context_.logger();
    logger.log(QuadrelLogger::Trace, "Starting encoder worker thread");
    if (!running_.load()) {
        logger.log(QuadrelLogger::Trace, "Encoder worker thread stopped");
        return;
    }
    for (;;) {
        // The flag is tested again after a successful wait, so a block posted just before
        // destruction is not started.
        if (!workReady_.wait(1) || !running_.load())
            return;
        const std::uint64_t n = workerCount_;
        this->preFilter_[1].process(workerInput_, n);
        workerEnergy_ = codeChannel(1, workerInput_, n);
        workDone_.post(1);
        if (!running_.load()) {
            logger.log(QuadrelLogger::Trace, "Encoder worker thread stopped");
            return;
        }
    }
}

// Runs on two threads at once, with c = 0 on the caller's and c = 1 on the worker's. That works
// because the predictor, history, quantiser state, codes and widths are all picked by c; anything
// shared between channels that is added here would need its own protection.
template <class T, int N>
float Encoder<T, N>::codeChannel(int c, const float* samples, std::uint64_t n) {
    auto& predictor = this->predictor01_[c];
    auto& history = this->state_.template historyOf<T>(c);
    auto& qstate = this->state_.template quantizerStateOf<T>(c);
    const Quantizer<T, true>& quantizer = *this->quantizer_[c];
    std::int32_t* codes = codes_[c];
    T* widths = intervalWidth_[c];
    float energy = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const T p = predictor.predict(history);
        T r = static_cast<T>(samples[i]) - p;
        // quantize takes the forecast error in r and leaves the reconstructed error there, so y
        // below is what a receiver obtains, not the input sample. The width stored here is needed
        // later for channel 2's step.
        codes[i] = quantizer.quantize(r, widths[i], qstate);
        const T y = p + r;
        history.push(y, Codec<T, N>::LongPredictor::kWindow);
        if constexpr (sizeof(T) == sizeof(double))
            energy = static_cast<float>(static_cast<double>(energy) + y * y);
        else
            energy = energy + y * y;
    }
    return energy;
}

template <class T, int N>
std::uint64_t Encoder<T, N>::sanitise(float* samples, std::uint64_t n) {
    std::uint64_t replaced = 0;
    for (std::uint64_t i = 0; i < n; ++i)
        if (!std::isfinite(samples[i])) {
            samples[i] = 0;
            ++replaced;
        }
    return replaced;
}

template <class T, int N>
void Encoder<T, N>::giveUpBlock(std::int32_t* output, std::uint64_t n, float& energy, std::uint64_t& count) {
    for (int c = 0; c < 3; ++c)
        std::fill_n(output + kMaxBlock * c, n, 0);
    energy = 0;
    count = 0;
}

template <class T, int N>
bool Encoder<T, N>::encode(float* input, std::int32_t* output, std::uint64_t n, float& energy,
                           std::uint64_t& count) {
    // A longer block is cut to the plane size; count then reports the samples really coded.
    n = std::min<std::uint64_t>(n, kMaxBlock);
    float* in0 = input;
    float* in1 = input + kMaxBlock;
    const float* in2 = input + 2 * kMaxBlock;
    auto& logger = this->context_.logger();

    // The worker's half of a block given up earlier must be collected before
    // the worker gets new work: it touches channel 1 until it posts.
    if (donePending_) {
        if (!workDone_.waitFor(1, workerTimeout_)) {
            ++workerTimeouts_;
            logger.log(QuadrelLogger::Error, "Encoder worker still busy, block {} dropped", workerTimeouts_);
            giveUpBlock(output, n, energy, count);
            return true;
        }
        donePending_ = false;
    }

    // Replacement comes before the mono mean, because one NaN would otherwise spread to both
    // channels.
    std::uint64_t replaced = sanitise(in0, n) + sanitise(in1, n);
    if (this->state_.mono())
        for (std::uint64_t i = 0; i < n; ++i) {
            const float x = (in0[i] + in1[i]) * 0.5f;
            in0[i] = x;
            in1[i] = x;
        }
    // The worker filters and codes its own copy, so one that overruns the time limit is never
    // still using the caller's buffer.
    std::copy_n(in1, n, workerInput_);
    workerCount_ = n;
    workReady_.post(1);

    this->preFilter_[0].process(in0, n);
    const float e0 = codeChannel(0, in0, n);

    const bool done = workDone_.waitFor(1, workerTimeout_);
    if (!running_.load()) // being destroyed: nothing is written
        return true;
    // The worker may still be writing channel 1's results here, so they are left alone and
    // donePending_ makes the next call collect the late post first. Without that, the late post
    // would be taken as the completion of the next block.
    if (!done) {
        ++workerTimeouts_;
        donePending_ = true;
        logger.log(QuadrelLogger::Error, "Encoder worker did not finish in time, block {} dropped",
                   workerTimeouts_);
        // All codes become 0, which agrees with the returned true.
        giveUpBlock(output, n, energy, count);
        return true;
    }

    std::copy_n(codes_[0], n, output);
    std::copy_n(codes_[1], n, output + kMaxBlock);
    std::int32_t* out2 = output + 2 * kMaxBlock;
    auto& history = this->state_.template historyOf<T>(2);
    auto& qstate = this->state_.template quantizerStateOf<T>(2);
    bool silent = true;
    // This loop has to follow the worker's post, because each joint step reads the interval widths
    // of both other channels at the same index. Channel 2 adds nothing to the energy, which is why
    // count is 2 × n and not 3 × n.
    for (std::uint64_t i = 0; i < n; ++i) {
        float x = in2[i];
        if (!std::isfinite(x)) {
            x = 0;
            ++replaced;
        }
        const T p = this->predictor2_.predict(history);
        T r = static_cast<T>(x) - p;
        T s = Quantizer<T, false>::jointStep(intervalWidth_[0][i], intervalWidth_[1][i]);
        const std::int32_t code = this->quantizer2_.quantize(r, s, qstate);
        silent = silent && code == 0;
        history.push(p + r, Codec<T, N>::ShortPredictor::kWindow);
        out2[i] = code;
    }
    if (replaced != 0)
        nonFiniteInputs_.fetch_add(replaced, std::memory_order_relaxed);
    energy = e0 + workerEnergy_;
    count = 2 * n;
    return silent;
}

template <class T, int N>
void Encoder<T, N>::resetState(std::uint8_t* record) {
    auto& logger = this->context_.logger();
    logger.log(QuadrelLogger::Trace, "Encoder state reset");
    CodecState& state = this->state_;
    const T a = state.quantizerStateOf<T>(0).scale;
    const T b = state.quantizerStateOf<T>(1).scale;
    // Written as a negated equality so that a NaN scale is caught too.
    if (!(a == b)) {
        // The channels get identical rate-control updates; differing scales
        // mean something went wrong, and both continue from a common value.
        const T v = std::min(T(2) * std::min(a, b), std::max(a, b));
        logger.log(QuadrelLogger::Critical, "Incorrect quality scale factors: {} {}, setting to {}", a, b, v);
        for (int c = 0; c < 3; ++c)
            state.quantizerStateOf<T>(c).scale = v;
    }
    constexpr int L = Codec<T, N>::LongPredictor::kSnapshot;
    // Each channel's record is 18 bytes: L bytes of history, N zero bytes, then the quantiser
    // state from byte 16. With N = 4, L is 12; with N = 0, it is 16.
    static_assert(L + N == 16);
    for (int c = 0; c < 2; ++c) {
        std::uint8_t* at = record + 18 * c;
        std::fill_n(at + L, N, std::uint8_t{0});
        this->predictor01_[c].exportHistory(at, state.historyOf<T>(c));
        Quantizer<T, true>::writeState(at + 16, state.quantizerStateOf<T>(c));
    }
    // Channel 2 has no place in the record, so its history is simply restarted.
    this->predictor2_.reset(state.historyOf<T>(2));
    state.setReservoir(0);
}

template <class T, int N>
std::uint32_t Encoder<T, N>::configure(std::uint32_t bitRate, bool lowRate, bool modeFlag,
                                       std::uint32_t stepFactor, std::uint32_t rateBitRate, bool mono) {
    // The floor is 320, or 160 at low rate, and half of that in mono, so 160 or 80. It is applied
    // after the ceiling; a request of 2,000 becomes 576 in the double encoder.
    const std::uint32_t floor = (lowRate ? 160u : 320u) >> (mono ? 1 : 0);
    CodecState& state = this->state_;
    state.setBitRate(std::max(floor, std::min(bitRate, kBitRateCeiling)));
    state.setLowRate(lowRate);
    state.setModeFlag(modeFlag);
    state.setStepFactor(stepFactor);
    state.setRateBitRate(std::max(floor, std::min(rateBitRate, kBitRateCeiling)));
    state.setMono(mono);
    // In mono the rate is doubled for the quantisers: 96 is passed on as 192. Both get the same
    // arguments, so channel 0's code width can stand for both.
    const std::uint64_t rate = (mono ? 2u : 1u) * static_cast<std::uint64_t>(state.bitRate());
    for (int c = 0; c < 2; ++c)
        this->quantizer_[c]->configure(rate, modeFlag, static_cast<std::int32_t>(stepFactor),
                                       state.quantizerStateOf<T>(c));
    return static_cast<std::uint32_t>(this->quantizer_[0]->codeBits(state.quantizerStateOf<T>(0)));
}

template <class T, int N>
void Encoder<T, N>::updateRateControl(std::uint64_t duration, std::uint64_t bytesUsed, std::uint32_t samples,
                                      std::uint64_t count, float energy) {
    CodecState& state = this->state_;
    const std::int64_t B = state.effectiveBitRate();
    // With B = 320 and a duration of 20,000 the packet is allowed 6,400 bits.
    const auto allowed = static_cast<std::int32_t>(B * static_cast<std::int64_t>(duration) / 1000);
    const auto used = static_cast<std::int32_t>(bytesUsed * 8);
    // Savings carried forward stop at 10 × B, 3,200 for B = 320; a deficit is not limited here.
    const std::int64_t cap = 10 * B;
    const std::int64_t balance = static_cast<std::int64_t>(allowed) - used + state.reservoir();
    std::int32_t reported;
    if (state.rateControlMode() < 2) {
        const auto R = static_cast<std::int32_t>(std::min(balance, cap));
        state.setReservoir(R);
        // Savings can hide at most a quarter of the packet, since 6 of its 8 bits per byte are
        // always reported. With 800 bytes used and R = 3,200, 4,800 is reported and not 3,200;
        // with R = -1,000 it is 7,400.
        reported = std::max(used - R, static_cast<std::int32_t>(6 * bytesUsed));
    } else {
        auto X = static_cast<std::int32_t>(std::min(balance, cap));
        // With the mode flag set, unused bits are not saved up; only a deficit is carried.
        if (state.modeFlag() && X >= 0)
            X = 0;
        state.setReservoir(X);
        // A deficit weighs more the larger it is: its first T bits by 1/32,
        // the next T by 1/16, then 1/8, 1/4 and 1/2.
        std::int32_t rest = X;
        // For X = -10,000 and allowed = 6,400 the portions are -6,400 and -3,600, which weigh -200
        // and -225, so 425 bits are added to used. A positive X passes whole through the first
        // step at 1/32.
        std::int32_t weighted = 0;
        for (int divisor : {32, 16, 8, 4, 2}) {
            const std::int32_t portion = std::max(rest, -allowed);
            rest -= portion;
            weighted += portion / divisor;
        }
        // Savings count only for a packet above its allowance, and never pull the report below it:
        // used = 7,000, allowed = 6,400 and X = 3,200 report 6,900.
        if (used <= allowed || X <= 0)
            reported = X < 0 ? used - weighted : used;
        else
            reported = std::max(used - weighted, allowed);
    }
    // The root mean square of the reconstruction; a block given up has count 0, hence the lower
    // limit of 1.
    const float level = std::sqrt(energy / static_cast<float>(std::max<std::uint64_t>(count, 1)));
    // Both channels get identical arguments, which keeps their scales equal; resetState checks for
    // that.
    for (int c = 0; c < 2; ++c)
        this->quantizer_[c]->adaptScale(static_cast<std::uint32_t>(reported), allowed, samples,
                                        state.quantizerStateOf<T>(c), level);
}

// The template bodies are visible only here, so another precision or padding needs its own
// instantiation lines here and in the header.
template class Codec<double, 0>;
template class Codec<float, 4>;
template class Encoder<double, 0>;
template class Encoder<float, 4>;

} // namespace codec
