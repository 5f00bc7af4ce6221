/*
 * Produces the pilot, stereo subcarriers, RDS carrier and RDS baseband one sample at a time,
 * trying three sources in a fixed order: queued received values, precomputed tables, then a phase
 * accumulator. Tables and accumulator both count pilot periods and draw a bit on the sixteenth, so
 * the bit clock stays locked to the pilot. Set-up from another thread travels through request,
 * adoptRequest, configure and setSampleRate, and takes effect only when the generating thread
 * adopts it between samples. The text setters keep a configured copy and pass the script on when a
 * group scheduler is attached.
 */
#include "engine/RDS.h"

#include "engine/RdsGroupScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

// Only the address of fixedGroups is taken here, because that member is constructed after
// scheduler. cachedRate starts at -1, so the setSampleRate call always builds the tables.
RDS::RDS(RdsBitSource* source) : scheduler(source ? source : &fixedGroups) {
    std::memset(tickTable, 0, sizeof(tickTable));
    std::memset(symbolShape, 0, sizeof(symbolShape));
    setSampleRate(192000.0f);
}

// The cast selects the bit-source constructor instead of this one. A null source leaves data null
// and the fixed groups supplying the bits.
RDS::RDS(RdsGroupScheduler* source) : RDS(static_cast<RdsBitSource*>(source)) { data = source; }

void RDS::configure(bool stereo, bool rds, bool polar, float rate) {
    stereoCopy = stereo;
    fixedGroups.stereo.store(stereo, std::memory_order_relaxed);
    if (data)
        data->program().stereo.store(stereo, std::memory_order_relaxed);
    rdsEnabled = rds;
    polarStereo = polar;
    pilotHz = polar ? 31250 : 19000;
    pilotHzF = static_cast<float>(pilotHz);
    pilotHzD = pilotHz;
    if (rate > 0.0f) {
        sampleRate = rate;
        inverseRate = 1.0f / rate;
        // setSampleRate compares with cachedRate, not sampleRate, so the assignment above does not
        // hide a new rate. With rate, base and offset unchanged, tables and tableIndex stay put
        // and the carriers run on without a jump.
        setSampleRate(rate);
    }
}

void RDS::request(bool stereo, bool rds, bool polar, float rate) {
    constexpr auto r = std::memory_order_relaxed;
    requestedStereo.store(stereo, r);
    requestedRds.store(rds, r);
    requestedPolar.store(polar, r);
    requestedRate.store(rate, r);
    // The release increment comes last: a reader that sees the new serial also sees the four
    // values stored before it.
    requestSerial.fetch_add(1, std::memory_order_release);
}

void RDS::adoptRequest() {
    // The quadrature mode puts the 57 kHz carrier a quarter period later:
    // taken here, at a block start, so the tables never change under
    // nextSample.
    const bool q = quadrature.load(std::memory_order_relaxed);
    if (q != quarterPhase) {
        quarterPhase = q;
        // The rate is unchanged here; the new phase offset alone makes setSampleRate rebuild.
        setSampleRate(sampleRate);
    }
    // Pairs with the release in request. Several requests between two blocks collapse into one
    // adoption of the latest values.
    const std::uint32_t serial = requestSerial.load(std::memory_order_acquire);
    if (serial == adoptedSerial)
        return;
    adoptedSerial = serial;
    constexpr auto r = std::memory_order_relaxed;
    configure(requestedStereo.load(r), requestedRds.load(r), requestedPolar.load(r),
              requestedRate.load(r));
}

void RDS::setSampleRate(float rate) {
    phaseOffset = quarterPhase ? kQuarterPhase : 0.0f;
    if (rate > 0.0f &&
        !(rate == cachedRate && pilotHz == cachedPilot && phaseOffset == cachedPhaseOffset)) {
        sampleRate = rate;
        inverseRate = 1.0f / rate;
        phaseStep = inverseRate * static_cast<float>(pilotHz);
        cachedRate = rate;
        cachedPilot = pilotHz;
        cachedPhaseOffset = phaseOffset;
        tableLength = 0;
        tableIndex = 0;
        // The pattern of pilot periods repeats after rate / gcd(pilot, rate)
        // samples (192 at 192 kHz: 19 periods).
        if (rate == std::floor(rate) && rate < 2.1e9f) {
            const auto r = static_cast<std::int64_t>(rate);
            // With the polar base at 192 kHz the gcd is 250, giving 768 samples that hold exactly
            // 125 periods. At 192,001 Hz the gcd with 19,000 is 1, the length exceeds the
            // capacity, and tableLength stays 0, which selects the accumulator.
            const std::int64_t g = std::gcd(static_cast<std::int64_t>(pilotHz), r);
            const std::int64_t length = g > 0 ? r / g : 0;
            if (length > 0 && length <= kTableCapacity)
                tableLength = static_cast<std::int32_t>(length);
        }
        // Starting at -1 gives entry 0 a tick of 1, which counts the period that begins when the
        // index wraps. The 192-entry table therefore sums to 19 ticks, not 18.
        double previous = -1.0;
        for (int i = 0; i < tableLength; ++i) {
            const double x = static_cast<double>(i) * pilotHz / static_cast<double>(rate);
            tickTable[i] = static_cast<std::int32_t>(std::floor(x) - std::floor(previous));
            previous = x;
            pilotTable[i] = static_cast<float>(std::sin(kTwoPi * x));
            // The polar subcarrier is the base frequency itself.
            const double s = polarStereo ? kTwoPi * x : 2.0 * kTwoPi * x;
            stereoSinTable[i] = static_cast<float>(std::sin(s));
            stereoCosTable[i] = static_cast<float>(std::cos(s));
            carrierTable[i] = static_cast<float>(std::sin(phaseOffset + 3.0 * kTwoPi * x));
        }
    }
    // Samples per bit to the nearest integer: the shape is one sine period.
    samplesPerBit =
        static_cast<std::int32_t>(16.0f * sampleRate / static_cast<float>(pilotHz) + 0.5f);
    const int n = std::max(samplesPerBit, 1);
    for (int i = 0; i < kShapeLength; ++i)
        symbolShape[i] = static_cast<float>(std::sin(kTwoPi * i / n));
}

void RDS::startBit() {
    periodCount = 0;
    const int b = scheduler ? (scheduler->nextBit() & 1) : 0;
    bitsDrawn.fetch_add(1, std::memory_order_relaxed);
    // Differential coding: a 1 flips the state and a 0 keeps it. From state 1, bit 1 gives state 0
    // and symbol -1; a following 0 repeats -1.
    diffState = static_cast<std::uint8_t>(diffState ^ b);
    symbolIndex = 0;
    symbol = 2.0f * diffState - 1.0f;
}

void RDS::nextSample(float& pilot, float& stereoSin, float& carrier, float& baseband,
                     float& stereoCos) {
    // 1. Replay of received values.
    const std::int32_t read = replayRead_.load(std::memory_order_relaxed);
    // The acquire pairs with the producer's release, so the entry is completely written before it
    // is read.
    if (read != replayWrite_.load(std::memory_order_acquire)) {
        const ReplayEntry& e = replay_[read];
        pilot = e.pilot;
        stereoSin = e.stereoSin;
        stereoCos = e.stereoCos;
        carrier = e.carrier;
        baseband = e.baseband;
        // pilotPhase reports this received phase, and the accumulator continues from it once the
        // ring is empty. The table index and the period count stand still during replay.
        phase = e.phase;
        // Stored only after the copy, since it frees the slot for the producer.
        replayRead_.store((read + 1) & kReplayMask, std::memory_order_release);
        outputMode = 2;
        return;
    }
    if (tableLength > 0) {
        // 2. Tables: the index moves before it is used.
        tableIndex = tableIndex + 1 >= tableLength ? 0 : tableIndex + 1;
        // Counted even with RDS off, so bits continue to be drawn from the source.
        periodCount += tickTable[tableIndex];
        if (periodCount >= 16)
            startBit();
        pilot = pilotTable[tableIndex];
        stereoSin = stereoSinTable[tableIndex];
        stereoCos = stereoCosTable[tableIndex];
        if (rdsEnabled) {
            carrier = carrierTable[tableIndex];
            baseband = symbol * symbolShape[symbolIndex];
            symbolIndex = (symbolIndex + 1) & (kShapeLength - 1);
        } else {
            carrier = 0.0f;
            baseband = 0.0f;
        }
        outputMode = 1;
        return;
    }
    // 3. Accumulator.
    phase += phaseStep;
    if (phase > 1.0f) {
        phase -= 1.0f;
        if (++periodCount >= 16)
            startBit();
    }
    const double x = static_cast<double>(phase) * kTwoPi;
    pilot = static_cast<float>(std::sin(x));
    // Twice the base for the 38 kHz subcarrier; the polar subcarrier is the
    // base itself, as in the tables.
    const double s = polarStereo ? x : 2.0 * x;
    stereoSin = static_cast<float>(std::sin(s));
    stereoCos = static_cast<float>(std::cos(s));
    if (rdsEnabled) {
        carrier = static_cast<float>(std::sin(3.0 * x + phaseOffset));
        const int n = std::max(samplesPerBit, 1);
        baseband = symbol * static_cast<float>(std::sin(kTwoPi * symbolIndex / n));
        ++symbolIndex;
    } else {
        carrier = 0.0f;
        baseband = 0.0f;
    }
    outputMode = 0;
}

// The index is moved before use, so it still names the latest sample: at 192 kHz index 11 gives
// 1.0885 cycles, returned as 0.0885.
double RDS::pilotPhase() const {
    if (outputMode == 1 && tableLength > 0) {
        const double x = static_cast<double>(tableIndex) * pilotHzD / sampleRate;
        return x - std::floor(x);
    }
    return phase;
}

void RDS::appendSyncRecord(const RdsSyncRecord& record) {
    const std::int32_t write = replayWrite_.load(std::memory_order_relaxed);
    const std::int32_t next = (write + 1) & kReplayMask;
    // One slot stays empty so that equal indices can only mean an empty ring; it holds at most
    // 262,143 records.
    if (next == replayRead_.load(std::memory_order_acquire)) {
        replayDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    replay_[write] = ReplayEntry{record.pilot,     record.sub38Sin, record.sub38Cos,
                                 record.carrier57, record.data,     record.pilotPhase};
    replayWrite_.store(next, std::memory_order_release);
}

int RDS::replayPending() const {
    // The mask corrects a wrapped difference: write 3 and read 262,140 give 7.
    return (replayWrite_.load(std::memory_order_acquire) -
            replayRead_.load(std::memory_order_acquire)) &
           kReplayMask;
}

void RDS::setPsText(std::string_view script, bool flag, bool skipCopy) {
    if (!skipCopy) {
        std::lock_guard<std::mutex> lock(copiesLock_);
        // Only the kept copy is cut to 8,192 characters; the scheduler receives the whole script,
        // after the lock is released.
        textCopies_[0].assign(script.substr(0, 8192));
    }
    if (data)
        data->setText(RdsSlot::Ps, script, flag, 0);
}

void RDS::setPtynText(std::string_view script, bool skipCopy) {
    if (!skipCopy) {
        std::lock_guard<std::mutex> lock(copiesLock_);
        textCopies_[2].assign(script.substr(0, 8192));
    }
    if (data)
        data->setText(RdsSlot::Ptyn, script, false, 0);
}

void RDS::setRadioText(std::string_view script, bool flag, int abMode, bool skipCopy) {
    if (!skipCopy) {
        std::lock_guard<std::mutex> lock(copiesLock_);
        textCopies_[1].assign(script.substr(0, 8192));
    }
    if (data)
        data->setText(RdsSlot::RadioText, script, flag, abMode);
}

std::string RDS::configuredText(int which) const {
    std::lock_guard<std::mutex> lock(copiesLock_);
    // An index outside 0 to 2 yields an empty string.
    return which >= 0 && which < 3 ? textCopies_[which] : std::string();
}

bool RDS::setAlternativeFrequencyText(int network, int kind, std::string_view text) {
    if (!data || network < 0 || network > 9 || kind < 0 || kind > 2)
        return false;
    constexpr auto r = std::memory_order_relaxed;
    RdsProgram& p = data->program();
    // Networks 0 to 9 use lists 1 to 10.
    const int list = network + 1;
    int numbers[220];
    int count = 0;
    const bool valid = rds::parseNumberList(text.substr(0, 1440), 219, numbers, count);
    if (kind == 0) {
        const int code = valid && count == 1 ? rds::afCode(numbers[0]) : -1;
        // Stored even for a rejected text, so -1 replaces the previous tuning frequency.
        p.networkTuning[list].store(code, r);
        return valid && count == 1 && code > 0;
    }
    auto& marks = kind == 1 ? p.networkSame[list] : p.networkRegional[list];
    // Cleared before the validity check: an invalid text leaves the list empty instead of keeping
    // the old one.
    for (auto& m : marks)
        m.store(0, r);
    if (!valid)
        return false;
    for (int i = 0; i < count; ++i) {
        // 875 maps to mark 0 and 1011 to mark 136. Numbers outside 875 to 1079 are skipped without
        // failing the call, and duplicates set the same mark.
        const int code = numbers[i] - 875;
        if (code >= 0 && code <= 204)
            marks[code].store(1, r);
    }
    return true;
}

bool RDS::parseEonFrequencies(int i, std::string_view text) {
    if (!data || i < 0 || i >= RdsEon::kConfigured)
        return false;
    RdsEon& eon = data->eon();
    const int number = eon.filterNumber[i].load(std::memory_order_relaxed);
    // A filter number from 0 to 255 is itself the entry; otherwise the network gets its own entry
    // above them, so number -1 with i = 3 gives 259.
    const int entry = number >= 0 && number < 256 ? number : 256 + i;
    return eon.parseFrequencies(entry, text.substr(0, 3072));
}
