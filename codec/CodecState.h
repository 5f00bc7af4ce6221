#pragma once
// The per-stream coding state of the codec's encoders: for each of the three
// signals a quantiser state and a history of reconstructed samples (a double-
// precision set and a single-precision set, each encoder using its own), the
// stream parameters set at configuration, the rate-control mode and the bit
// reservoir, and the receiving side's position fields.
//
// No lock: channel 1's entries are written by an encoder's worker during a
// block and by the caller between blocks, ordered by the encoder's hand-off.

#include "codec/Quantizer.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace codec {

/// The ring of one channel's reconstructed samples.
template <class T>
struct PredictorHistory {
    static constexpr std::size_t kCapacity = 512;

    T samples[kCapacity] = {};
    std::uint64_t writeIndex = 0;    ///< ring position of the next sample
    std::uint64_t count = 0;         ///< samples pushed since the last clear, reset or snapshot
    bool needsFullAnalysis = false;  ///< set while the long single-precision window fills
    // Used by the single-precision predictors only:
    T last = 0;                      ///< the last value the predictor returned
    T previous = 0;                  ///< the one before
    double interiorSums[12] = {};    ///< running autocorrelation sums of the window's interior

    /// Appends `value` to a ring of `ringLength` positions.
    void push(T value, std::size_t ringLength) {
        samples[writeIndex] = value;
        writeIndex = (writeIndex + 1) % ringLength;
        ++count;
    }
    /// The k-th most recent sample (k ≥ 1) of a ring of `ringLength` positions.
    T recent(std::size_t k, std::size_t ringLength) const {
        return samples[(writeIndex + ringLength - k) % ringLength];
    }
};

class CodecState {
public:
    /// Every field to its initial value (empty histories, unset rate-control bit rate).
    void clear();

    QuantizerState<double>& quantizerState(int c) { return quantizerState_[c]; }
    PredictorHistory<double>& history(int c) { return history_[c]; }
    QuantizerState<float>& floatQuantizerState(int c) { return floatQuantizerState_[c]; }
    PredictorHistory<float>& floatHistory(int c) { return floatHistory_[c]; }
    /// The set of precision T.
    template <class T> QuantizerState<T>& quantizerStateOf(int c) {
        if constexpr (sizeof(T) == sizeof(double))
            return quantizerState_[c];
        else
            return floatQuantizerState_[c];
    }
    template <class T> PredictorHistory<T>& historyOf(int c) {
        if constexpr (sizeof(T) == sizeof(double))
            return history_[c];
        else
            return floatHistory_[c];
    }

    void setLowRate(bool v) { lowRate_ = v; }
    bool lowRate() const { return lowRate_; }
    void setModeFlag(bool v) { modeFlag_ = v; }
    bool modeFlag() const { return modeFlag_; }
    void setStepFactor(std::uint32_t v) { stepFactor_ = v; }
    std::uint32_t stepFactor() const { return stepFactor_; }
    void setRateBitRate(std::uint32_t v) { rateBitRate_ = v; }
    std::uint32_t rateBitRate() const { return rateBitRate_; }
    void setMono(bool v) { mono_ = v; }
    bool mono() const { return mono_; }
    void setRateControlMode(std::int32_t v) { rateControlMode_ = v; }
    std::int32_t rateControlMode() const { return rateControlMode_; }
    void setBitRate(std::uint32_t v) { bitRate_ = v; }
    std::uint32_t bitRate() const { return bitRate_; }
    void setReservoir(std::int32_t v) { reservoir_ = v; }
    std::int32_t reservoir() const { return reservoir_; }
    /// The rate-control bit rate with the mode flag, otherwise the bit rate.
    std::uint32_t effectiveBitRate() const { return modeFlag_ ? rateBitRate_ : bitRate_; }

    // Receiving side.
    /// Starts at position n; returns whether a reset was still needed.
    bool start(std::uint64_t n) {
        startPosition_ = n;
        position_ = n;
        const bool was = needsReset_;
        needsReset_ = false;
        return was;
    }
    std::uint64_t position() const { return position_; }
    void setPosition(std::uint64_t n) { position_ = n; }
    std::uint64_t startPosition() const { return startPosition_; }
    bool isAt(std::uint64_t n) const { return !needsReset_ && position_ == n && !positionBroken_; }
    bool needsReset() const { return needsReset_; }
    bool positionBroken() const { return positionBroken_; }
    void setPositionBroken(bool v) { positionBroken_ = v; }
    float receiveValueA() const { return receiveValueA_; }
    void setReceiveValueA(float v) { receiveValueA_ = v; }
    float receiveValueB() const { return receiveValueB_; }
    void setReceiveValueB(float v) { receiveValueB_ = v; }
    bool receiveFlag() const { return receiveFlag_; }
    void setReceiveFlag(bool v) { receiveFlag_ = v; }

private:
    QuantizerState<double> quantizerState_[3];
    PredictorHistory<double> history_[3];
    QuantizerState<float> floatQuantizerState_[3];
    PredictorHistory<float> floatHistory_[3];
    bool needsReset_ = true;
    std::uint64_t startPosition_ = 0;
    std::uint64_t position_ = 0;
    bool positionBroken_ = false;
    float receiveValueA_ = 0;
    float receiveValueB_ = 0;
    bool receiveFlag_ = false;
    bool lowRate_ = false;
    bool modeFlag_ = false;
    std::uint32_t stepFactor_ = 1;
    std::uint32_t rateBitRate_ = std::numeric_limits<std::uint32_t>::max();
    bool mono_ = false;
    std::int32_t rateControlMode_ = -1;
    std::uint32_t bitRate_ = 0;
    std::int32_t reservoir_ = 0;
};

} // namespace codec
