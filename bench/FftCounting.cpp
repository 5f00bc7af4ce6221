#include "FftCounting.h"

#include "platform/Fft.h"

namespace fftcount {
namespace {

thread_local Tally tally;

Tally::Dft* dftSlot(Tally& t, int length) {
    for (Tally::Dft& d : t.dft) {
        if (d.length == length)
            return &d;
        if (d.length == 0) {
            d.length = length;
            return &d;
        }
    }
    return nullptr; // more distinct lengths than slots: not counted
}

void countPow2(const platform::FftSpec* spec, bool inverse) {
    if (spec == nullptr)
        return;
    int order = 0;
    for (int n = platform::fftLength(spec); n > 1; n >>= 1)
        ++order;
    if (order <= 0 || order >= Tally::kOrders)
        return;
    (inverse ? tally.inverse : tally.forward)[order]++;
}

void countDft(int length, bool inverse) {
    if (Tally::Dft* d = dftSlot(tally, length))
        (inverse ? d->inverse : d->forward)++;
}

} // namespace

Tally Tally::since(const Tally& earlier) const {
    Tally out;
    for (int o = 0; o < kOrders; ++o) {
        out.forward[o] = forward[o] - earlier.forward[o];
        out.inverse[o] = inverse[o] - earlier.inverse[o];
    }
    for (int i = 0; i < kLengths; ++i) {
        const Dft& now = dft[i];
        out.dft[i] = now;
        // Slots only ever fill in order, so slot i names one length in both.
        if (earlier.dft[i].length == now.length) {
            out.dft[i].forward -= earlier.dft[i].forward;
            out.dft[i].inverse -= earlier.dft[i].inverse;
        }
    }
    return out;
}

void Tally::add(const Tally& other) {
    for (int o = 0; o < kOrders; ++o) {
        forward[o] += other.forward[o];
        inverse[o] += other.inverse[o];
    }
    for (const Dft& d : other.dft) {
        if (d.length == 0)
            continue;
        if (Dft* mine = dftSlot(*this, d.length)) {
            mine->forward += d.forward;
            mine->inverse += d.inverse;
        }
    }
}

std::uint64_t Tally::total() const {
    std::uint64_t n = 0;
    for (int o = 0; o < kOrders; ++o)
        n += forward[o] + inverse[o];
    for (const Dft& d : dft)
        n += d.forward + d.inverse;
    return n;
}

const Tally& threadTally() {
    return tally;
}

} // namespace fftcount

// The wrapped transforms (the linker sends every call from the processor's
// libraries here; __real_ names the original).
using platform::FftSpec;
extern "C" {
void __real__ZN8platform10fftForwardEPKNS_7FftSpecEPKfPfS5_(const FftSpec*, const float*, float*,
                                                             float*);
void __real__ZN8platform10fftInverseEPKNS_7FftSpecEPKfPfS5_(const FftSpec*, const float*, float*,
                                                             float*);
void __real__ZN8platform17fftForwardInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec*, float*, float*);
void __real__ZN8platform17fftInverseInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec*, float*, float*);
void __real__ZNK8platform7RealDft7forwardEPKfPf(const platform::RealDft*, const float*, float*);
void __real__ZNK8platform7RealDft7inverseEPKfPf(const platform::RealDft*, const float*, float*);

void __wrap__ZN8platform10fftForwardEPKNS_7FftSpecEPKfPfS5_(const FftSpec* s, const float* in,
                                                             float* out, float* work) {
    fftcount::countPow2(s, false);
    __real__ZN8platform10fftForwardEPKNS_7FftSpecEPKfPfS5_(s, in, out, work);
}
void __wrap__ZN8platform10fftInverseEPKNS_7FftSpecEPKfPfS5_(const FftSpec* s, const float* in,
                                                             float* out, float* work) {
    fftcount::countPow2(s, true);
    __real__ZN8platform10fftInverseEPKNS_7FftSpecEPKfPfS5_(s, in, out, work);
}
void __wrap__ZN8platform17fftForwardInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec* s, float* data,
                                                                float* work) {
    fftcount::countPow2(s, false);
    __real__ZN8platform17fftForwardInPlaceEPKNS_7FftSpecEPfS3_(s, data, work);
}
void __wrap__ZN8platform17fftInverseInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec* s, float* data,
                                                                float* work) {
    fftcount::countPow2(s, true);
    __real__ZN8platform17fftInverseInPlaceEPKNS_7FftSpecEPfS3_(s, data, work);
}
void __wrap__ZNK8platform7RealDft7forwardEPKfPf(const platform::RealDft* dft, const float* in,
                                                float* out) {
    fftcount::countDft(dft->length(), false);
    __real__ZNK8platform7RealDft7forwardEPKfPf(dft, in, out);
}
void __wrap__ZNK8platform7RealDft7inverseEPKfPf(const platform::RealDft* dft, const float* in,
                                                float* out) {
    fftcount::countDft(dft->length(), true);
    __real__ZNK8platform7RealDft7inverseEPKfPf(dft, in, out);
}
}
