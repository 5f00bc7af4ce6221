/*
 * Counts the FFTs a thread runs and works out what those transforms alone cost. The wrappers at
 * the end sort each platform transform into a kind, add it to a thread-local tally and then call
 * the real one. FloorTimes takes a tally, or the difference of two snapshots, times the sizes in
 * it, and multiplies counts by those times. Its own transforms run under Uncounted, so they stay
 * out of the tally. Separately, noteInput hashes power-of-two inputs into a per-thread ring and
 * gathers repeats in one process-wide table that is written at exit.
 */
#include "FftCounting.h"

#include "DspBenchSupport.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace fftcount {
namespace {

thread_local Tally tally;
// A depth and not a flag, so that Uncounted objects can nest. Both countPow2 and noteInput look at
// it, so it silences the repeat search as well as the counts.
thread_local int uncountedDepth = 0;

// Finds the slot of `length` or claims the first free one, a length of 0 marking a free slot.
// Slots are not released, so a used slot keeps its length and index for the life of the tally;
// since() relies on that.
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

// The platform picks its aligned plans by the same test.
bool aligned(const float* p) {
    // fftwf_alignment_of returns 0 for an address at FFTW's SIMD alignment. Its parameter is not
    // const, hence the cast; the data is not written.
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}

// The base-2 logarithm by halving: a length of 1024 takes ten steps to reach 1, giving order 10.
int orderOf(const platform::FftSpec* spec) {
    int order = 0;
    for (int n = platform::fftLength(spec); n > 1; n >>= 1)
        ++order;
    return order;
}

// `kind` must be one of the four aligned kinds, 0 to 3. The offset then selects the unaligned half
// of the row: kInverseInPlace (3) on unaligned arrays lands in column 3 + 4 = 7.
void countPow2(const platform::FftSpec* spec, int kind, bool arraysAligned) {
    if (spec == nullptr || uncountedDepth > 0)
        return; // the platform does nothing either, or a floor is being timed
    const int order = orderOf(spec);
    // Row 0 stays empty and orders above 16 are dropped, which also keeps the index inside the
    // table.
    if (order <= 0 || order >= Tally::kOrders)
        return;
    tally.count[order][kind + (arraysAligned ? 0 : kUnaligned)]++;
}

void countDft(const platform::RealDft* dft, int kind, bool arraysAligned) {
    if (!dft->valid() || uncountedDepth > 0)
        return;
    if (Tally::Dft* d = dftSlot(tally, dft->length()))
        d->count[kind + (arraysAligned ? 0 : kDftUnaligned)]++;
}

constexpr int kBursts = 9, kRepeats = 400;

/// Seconds per call of `f`: the median of the bursts, over the repeats.
template <class F> double perCall(F&& f) {
    // The division turns the time of a burst into that of one call: a median burst of 800 µs over
    // 400 repeats gives 2 µs.
    return dspbench::medianSeconds(kBursts, [&] {
               for (int r = 0; r < kRepeats; ++r)
                   f();
           }) /
           kRepeats;
}

/// The arrays one size is timed on: a noise, its spectrum and a target,
/// each at the SIMD alignment or one float off it. A burst repeats one
/// transform on them, so all three stay in cache for every kind alike.
struct TimingArrays {
    // The 8 spare floats leave room for the longest use: an offset of 1 plus the n + 2 floats of a
    // half spectrum, n + 3 in all.
    TimingArrays(int n, bool alignedArrays)
        : offset(alignedArrays ? 0 : 1), source(n + 8), spectrum(n + 8), target(n + 8) {
        const auto x = dspbench::noise(static_cast<std::size_t>(n));
        std::copy(x.begin(), x.end(), src());
    }
    float* src() { return source.p + offset; }
    float* spec() { return spectrum.p + offset; }
    float* dst() { return target.p + offset; }

    int offset;
    dspbench::Floats source, spectrum, target;
};

/// Seconds of one in-place transform: each call needs fresh input, so a
/// burst copies `floats` floats into the target before each transform, and
/// the time of the copies alone is taken off.
template <class F> double inPlaceSeconds(const float* from, float* to, int floats, F&& transform) {
    const auto refill = [&] {
        std::memcpy(to, from, sizeof(float) * static_cast<std::size_t>(floats));
        // Makes the copy count as observed. Without it the optimizer could drop the memcpy, above
        // all in the run that times copies alone, where no transform reads the target.
        benchmark::ClobberMemory();
    };
    const double both = perCall([&] {
        refill();
        transform();
    });
    const double copies = perCall(refill);
    benchmark::DoNotOptimize(to[0]);
    // The two timings are separate measurements, so for a tiny transform noise can make the copies
    // come out slower than both together; the clamp keeps a negative time out of the floor. With
    // 3.0 µs for both and 0.4 µs for copies, the result is 2.6 µs.
    return std::max(both - copies, 0.0);
}

// Fills one alignment's half of the row `out`, so the constructor of FloorTimes calls it twice per
// order. Kinds that `used` does not hold are skipped and keep the zero that FloorTimes initialized
// them with.
void timePow2(int order, bool alignedArrays, double (&out)[kKinds], const Tally& used) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    if (spec == nullptr)
        return;
    const int n = 1 << order, base = alignedArrays ? 0 : kUnaligned;
    TimingArrays a(n, alignedArrays);
    // The inverse timings below read this spectrum, so it has to be computed before them.
    platform::fftForward(spec, a.src(), a.spec(), nullptr);
    const auto wanted = [&](int kind) { return used.count[order][base + kind] > 0; };
    if (wanted(kForward)) {
        out[base + kForward] =
            perCall([&] { platform::fftForward(spec, a.src(), a.dst(), nullptr); });
    }
    if (wanted(kForwardInPlace)) {
        out[base + kForwardInPlace] = inPlaceSeconds(
            a.src(), a.dst(), n, [&] { platform::fftForwardInPlace(spec, a.dst(), nullptr); });
    }
    if (wanted(kInverseKeepingInput)) {
        out[base + kInverseKeepingInput] =
            perCall([&] { platform::fftInverse(spec, a.spec(), a.dst(), nullptr); });
    }
    if (wanted(kInverseInPlace)) {
        // The half spectrum of n real samples has n/2 + 1 complex bins, so n + 2 floats must be
        // restored before each call: 1026 for order 10, against 1024 for the forward.
        out[base + kInverseInPlace] = inPlaceSeconds(
            a.spec(), a.dst(), n + 2, [&] { platform::fftInverseInPlace(spec, a.dst(), nullptr); });
    }
    benchmark::DoNotOptimize(a.dst()[0]);
}

// Times forward and inverse as a pair for each alignment: if either ran unaligned, both unaligned
// times are taken. An invalid length leaves its times at zero.
void timeDft(int length, double (&out)[kDftKinds], const Tally::Dft& used) {
    const platform::RealDft dft(length);
    if (!dft.valid())
        return;
    for (const bool alignedArrays : {true, false}) {
        const int base = alignedArrays ? 0 : kDftUnaligned;
        // The aligned pair is the older unit's too, so it is always timed.
        if (!alignedArrays && used.count[base + kDftForward] + used.count[base + kDftInverse] == 0)
            continue;
        TimingArrays a(length, alignedArrays);
        // Gives the inverse timing a real spectrum to start from.
        dft.forward(a.src(), a.spec());
        out[base + kDftForward] = perCall([&] { dft.forward(a.src(), a.dst()); });
        out[base + kDftInverse] = perCall([&] { dft.inverse(a.spec(), a.dst()); });
        benchmark::DoNotOptimize(a.dst()[0]);
    }
}

} // namespace

const char* kindName(int kind) {
    // Indexed by Kind, so the order must follow the enum, with the unaligned names four places
    // after their aligned ones.
    static const char* const names[kKinds] = {
        "forward",
        "forward in place",
        "inverse keeping input",
        "inverse in place",
        "forward, unaligned",
        "forward in place, unaligned",
        "inverse keeping input, unaligned",
        "inverse in place, unaligned",
    };
    return kind >= 0 && kind < kKinds ? names[kind] : "?";
}

// The depth belongs to the calling thread, so the object must be destroyed on the thread that
// built it, or one thread stays silenced and another's depth goes below zero.
Uncounted::Uncounted() {
    ++uncountedDepth;
}

Uncounted::~Uncounted() {
    --uncountedDepth;
}

std::uint64_t Tally::Dft::total() const {
    std::uint64_t n = 0;
    for (std::uint64_t c : count)
        n += c;
    return n;
}

// `earlier` must be a snapshot of this same tally. Counts are unsigned, so subtracting a larger
// one would wrap to a huge number.
Tally Tally::since(const Tally& earlier) const {
    Tally out;
    for (int o = 0; o < kOrders; ++o)
        for (int k = 0; k < kKinds; ++k)
            out.count[o][k] = count[o][k] - earlier.count[o][k];
    for (int i = 0; i < kLengths; ++i) {
        const Dft& now = dft[i];
        // Starts from the full slot: a length first met after the snapshot has no earlier counts
        // to remove. If slot 2 was free then and now holds 12 transforms, all 12 remain. A length
        // that did not run since keeps its slot with zero counts.
        out.dft[i] = now;
        // Slots only ever fill in order, so slot i names one length in both.
        if (earlier.dft[i].length == now.length)
            for (int k = 0; k < kDftKinds; ++k)
                out.dft[i].count[k] -= earlier.dft[i].count[k];
    }
    return out;
}

// Goes by length and not by slot, because two threads may have met the same lengths in a different
// order. Lengths that find no free slot here are left out of the sum.
void Tally::add(const Tally& other) {
    for (int o = 0; o < kOrders; ++o)
        for (int k = 0; k < kKinds; ++k)
            count[o][k] += other.count[o][k];
    for (const Dft& d : other.dft) {
        if (d.length == 0)
            continue;
        if (Dft* mine = dftSlot(*this, d.length))
            for (int k = 0; k < kDftKinds; ++k)
                mine->count[k] += d.count[k];
    }
}

// An order outside the table gives 0, so callers need no range check.
std::uint64_t Tally::ofOrder(int o) const {
    std::uint64_t n = 0;
    if (o >= 0 && o < kOrders)
        for (std::uint64_t c : count[o])
            n += c;
    return n;
}

std::uint64_t Tally::total() const {
    std::uint64_t n = 0;
    for (int o = 0; o < kOrders; ++o)
        n += ofOrder(o);
    for (const Dft& d : dft)
        n += d.total();
    return n;
}

// The reference is to the live tally, which goes on changing as the thread runs transforms and
// ends with the thread. Copy it to keep a snapshot.
const Tally& threadTally() {
    return tally;
}

FloorTimes::FloorTimes(const Tally& used) {
    // Must come before the first timing. `used` may be the thread's live tally, which the
    // thousands of timed transforms would otherwise change while it is being read.
    const Uncounted uncounted;
    for (int o = 1; o < Tally::kOrders; ++o) {
        if (used.ofOrder(o) == 0)
            continue;
        // The single unit per size that byOrder uses; the two calls below it fill the per-kind
        // times that byKind uses.
        order[o] = dspbench::transformSeconds(o, nullptr);
        timePow2(o, true, kind[o], used);
        timePow2(o, false, kind[o], used);
    }
    for (int i = 0; i < Tally::kLengths; ++i) {
        const int n = used.dft[i].length;
        if (n <= 0 || used.dft[i].total() == 0)
            continue;
        // Times keep the slot index of `used`. Skipped slots stay at length 0, and readers look a
        // length up instead of trusting the index.
        dftLength[i] = n;
        timeDft(n, dftKind[i], used.dft[i]);
    }
}

// The parameter hides the thread's own tally of the same name. A kind that was not timed has a
// time of 0 and adds nothing, so `tally` should hold no kinds beyond those the times were built
// from. For example, 100 transforms at 2 µs and 10 at 5 µs give 250 µs.
double FloorTimes::byKind(const Tally& tally) const {
    double s = 0.0;
    for (int o = 1; o < Tally::kOrders; ++o)
        for (int k = 0; k < kKinds; ++k)
            s += static_cast<double>(tally.count[o][k]) * kind[o][k];
    // The slots of `tally` may be ordered differently from the timed ones, so each length is
    // searched for. The zero test keeps free slots from pairing with untimed entries.
    for (const Tally::Dft& d : tally.dft)
        for (int i = 0; i < Tally::kLengths; ++i)
            if (d.length != 0 && dftLength[i] == d.length)
                for (int k = 0; k < kDftKinds; ++k)
                    s += static_cast<double>(d.count[k]) * dftKind[i][k];
    return s;
}

double FloorTimes::byOrder(const Tally& tally) const {
    double s = 0.0;
    for (int o = 1; o < Tally::kOrders; ++o)
        s += static_cast<double>(tally.ofOrder(o)) * order[o];
    for (const Tally::Dft& d : tally.dft)
        for (int i = 0; i < Tally::kLengths; ++i)
            if (d.length != 0 && dftLength[i] == d.length)
                s += static_cast<double>(d.total()) * 0.5 *
                     (dftKind[i][kDftForward] + dftKind[i][kDftInverse]);
    return s;
}

// Measures anew on each call, at 9 × 400 = 3600 runs or more per kind timed, so keep it out of
// timed regions.
Floors floorsOf(const Tally& ran) {
    const FloorTimes times(ran);
    Floors f;
    f.byKind = times.byKind(ran);
    f.byOrder = times.byOrder(ran);
    f.transforms = static_cast<double>(ran.total());
    return f;
}

Floors setKindFloorRatio(benchmark::State& state, const Tally& ran, double spent) {
    const Floors f = floorsOf(ran);
    // A ratio of 1.5 means 3 ms spent against a floor of 2 ms. Without a floor, as when no
    // transform ran, the counter is 0 and the division is avoided.
    state.counters["kind_floor_ratio"] = f.byKind > 0.0 ? spent / f.byKind : 0.0;
    return f;
}

namespace {

/// The sites of a transform: the return addresses of its first callers.
using Sites = std::array<void*, 6>;

// One instance gathers the results of all threads, with `lock` guarding both maps. The variable is
// read once, at construction. `repeated` is keyed by the sites of the repeating transform, then
// those of the earlier one.
struct Repeats {
    const char* path = std::getenv("LUMIVOX_BENCH_FFT_REPEATS");
    std::mutex lock;
    std::map<std::pair<Sites, Sites>, long> repeated;
    std::map<Sites, long> zeros;

    ~Repeats() {
        if (path != nullptr)
            write();
    }
    static Repeats& repeats();

    static void print(std::FILE* f, const Sites& s) {
        for (void* p : s) {
            Dl_info info;
            // Subtracting the module's load address gives an offset that stays the same between
            // runs: 0x7f0000012345 in a module at 0x7f0000000000 prints as 0x12345. Without a
            // known module the raw address is printed, and the empty slot of a short stack prints
            // as 0.
            const bool known = p != nullptr && dladdr(p, &info) != 0 && info.dli_fbase != nullptr;
            std::fprintf(f, " %#lx",
                         static_cast<unsigned long>(
                             known ? static_cast<char*>(p) - static_cast<char*>(info.dli_fbase)
                                   : reinterpret_cast<std::uintptr_t>(p)));
        }
    }
    void write() {
        const std::lock_guard<std::mutex> guard(lock);
        std::FILE* f = std::fopen(path, "w");
        if (f == nullptr)
            return;
        for (const auto& [sites, floats] : repeated) {
            std::fprintf(f, "repeat %ld at", floats);
            print(f, sites.first);
            std::fprintf(f, " after");
            print(f, sites.second);
            std::fprintf(f, "\n");
        }
        for (const auto& [sites, floats] : zeros) {
            std::fprintf(f, "zero %ld at", floats);
            print(f, sites);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }
};

Repeats& Repeats::repeats() {
    // A function-local static is built on first use, once even when threads race, and destroyed at
    // normal program exit, which is when the file gets written.
    static Repeats r;
    return r;
}

/// The calling thread's recent inputs.
struct Recent {
    static constexpr int kSlots = 2048;
    std::uint64_t key[kSlots] = {};
    Sites sites[kSlots] = {};
    int next = 0;
    int filled = 0;
};
thread_local Recent recent;

} // namespace

// Must be called before the transform runs, since an in-place or overwriting one destroys the
// input it hashes.
void noteInput(bool inverse, const platform::FftSpec* spec, const float* data) {
    Repeats& r = Repeats::repeats();
    if (r.path == nullptr || spec == nullptr || uncountedDepth > 0)
        return;
    const int n = platform::fftLength(spec);
    const int floats = inverse ? n + 2 : n;
    // Direction and length go into the seed, so equal data under another size or direction
    // normally gives another key.
    std::uint64_t key = 1469598103934665603ull ^ (std::uint64_t(inverse) << 40) ^ std::uint64_t(n);
    bool zero = true;
    for (int i = 0; i < floats; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, data + i, sizeof bits);
        // Multiplying after each float makes the key depend on the order of the values as well as
        // on the values.
        key = (key ^ bits) * 1099511628211ull;
        // Masking off the sign bit lets -0.0 (0x80000000) count as zero, though it hashes
        // differently from 0.0.
        zero = zero && (bits & 0x7fffffffu) == 0;
    }
    void* frames[8];
    const int depth = backtrace(frames, 8);
    Sites sites{};
    // Of 8 frames, 6 remain after the skip. A shallower stack fills fewer: a depth of 5 sets sites
    // 0 to 2 and leaves the rest null.
    for (int i = 0; i < 6 && i + 2 < depth; ++i)
        sites[i] = frames[i + 2]; // past this function and the wrapper
    Recent& t = recent;
    int found = -1;
    for (int i = 0; i < t.filled && found < 0; ++i)
        if (t.key[i] == key)
            found = i;
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        // An all-zero input is entered here alone, even if its key was also found, so its floats
        // are not reported twice.
        if (zero)
            r.zeros[sites] += floats;
        else if (found >= 0)
            r.repeated[{sites, t.sites[found]}] += floats;
    }
    // Stored after the search, so an input cannot match itself. Once the ring is full, `next`
    // wraps from 2047 to 0 and the oldest entry is overwritten.
    t.key[t.next] = key;
    t.sites[t.next] = sites;
    t.next = (t.next + 1) % Recent::kSlots;
    t.filled = std::min(t.filled + 1, Recent::kSlots);
}

} // namespace fftcount

// The wrapped transforms (the linker sends every call from the processor's
// libraries here; __real_ names the original). Each is counted as the kind
// of plan the platform runs for it: an out-of-place call with the same
// array for input and output runs in place.
using platform::FftSpec;
using fftcount::aligned;

namespace {
// The unscaled out-of-place inverses (keeping or overwriting their input)
// run the out-of-place inverse's plans, in place when both arrays are one.
void countUnscaledOutOfPlace(const FftSpec* s, const float* in, const float* out) {
    if (in == out)
        fftcount::countPow2(s, fftcount::kInverseInPlace, aligned(out));
    else
        fftcount::countPow2(s, fftcount::kInverseKeepingInput, aligned(in) && aligned(out));
    fftcount::noteInput(true, s, in);
}
} // namespace
extern "C" {
// With the linker's wrap option, these names are the prefix plus the mangled name of the platform
// function. extern "C" keeps them from being mangled again, so nothing checks the parameters: a
// changed signature in the platform means changing the name and both declarations here.
void __real__ZN8platform10fftForwardEPKNS_7FftSpecEPKfPfS5_(const FftSpec*, const float*, float*,
                                                             float*);
void __real__ZN8platform10fftInverseEPKNS_7FftSpecEPKfPfS5_(const FftSpec*, const float*, float*,
                                                             float*);
void __real__ZN8platform17fftForwardInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec*, float*, float*);
void __real__ZN8platform17fftInverseInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec*, float*, float*);
const float* __real__ZN8platform18fftInverseUnscaledEPKNS_7FftSpecEPfS3_(const FftSpec*, float*,
                                                                        float*);
void __real__ZN8platform28fftInverseUnscaledOutOfPlaceEPKNS_7FftSpecEPKfPfS5_(const FftSpec*,
                                                                              const float*,
                                                                              float*, float*);
void __real__ZN8platform29fftInverseUnscaledOverwritingEPKNS_7FftSpecEPfS3_S3_(const FftSpec*, float*,
                                                                               float*, float*);
// Member functions written as plain ones: under the Itanium C++ ABI, `this` arrives as an ordinary
// first argument.
void __real__ZNK8platform7RealDft7forwardEPKfPf(const platform::RealDft*, const float*, float*);
void __real__ZNK8platform7RealDft7inverseEPKfPf(const platform::RealDft*, const float*, float*);

void __wrap__ZN8platform10fftForwardEPKNS_7FftSpecEPKfPfS5_(const FftSpec* s, const float* in,
                                                             float* out, float* work) {
    if (in == out)
        fftcount::countPow2(s, fftcount::kForwardInPlace, aligned(out));
    else
        fftcount::countPow2(s, fftcount::kForward, aligned(in) && aligned(out));
    // Ahead of the real call, which overwrites the input when both arrays are one.
    fftcount::noteInput(false, s, in);
    __real__ZN8platform10fftForwardEPKNS_7FftSpecEPKfPfS5_(s, in, out, work);
}
void __wrap__ZN8platform10fftInverseEPKNS_7FftSpecEPKfPfS5_(const FftSpec* s, const float* in,
                                                             float* out, float* work) {
    if (in == out)
        fftcount::countPow2(s, fftcount::kInverseInPlace, aligned(out));
    else
        fftcount::countPow2(s, fftcount::kInverseKeepingInput, aligned(in) && aligned(out));
    fftcount::noteInput(true, s, in);
    __real__ZN8platform10fftInverseEPKNS_7FftSpecEPKfPfS5_(s, in, out, work);
}
void __wrap__ZN8platform17fftForwardInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec* s, float* data,
                                                                float* work) {
    fftcount::countPow2(s, fftcount::kForwardInPlace, aligned(data));
    fftcount::noteInput(false, s, data);
    __real__ZN8platform17fftForwardInPlaceEPKNS_7FftSpecEPfS3_(s, data, work);
}
void __wrap__ZN8platform17fftInverseInPlaceEPKNS_7FftSpecEPfS3_(const FftSpec* s, float* data,
                                                                float* work) {
    fftcount::countPow2(s, fftcount::kInverseInPlace, aligned(data));
    fftcount::noteInput(true, s, data);
    __real__ZN8platform17fftInverseInPlaceEPKNS_7FftSpecEPfS3_(s, data, work);
}
// The in-place inverse without its scaling pass runs the in-place inverse's plans.
const float* __wrap__ZN8platform18fftInverseUnscaledEPKNS_7FftSpecEPfS3_(const FftSpec* s,
                                                                        float* data,
                                                                        float* work) {
    fftcount::countPow2(s, fftcount::kInverseInPlace, aligned(data));
    fftcount::noteInput(true, s, data);
    // The result pointer is passed on untouched, as callers read the output through it.
    return __real__ZN8platform18fftInverseUnscaledEPKNS_7FftSpecEPfS3_(s, data, work);
}
// The out-of-place inverse without its scaling pass runs the out-of-place inverse's plans.
void __wrap__ZN8platform28fftInverseUnscaledOutOfPlaceEPKNS_7FftSpecEPKfPfS5_(const FftSpec* s,
                                                                              const float* in,
                                                                              float* out,
                                                                              float* work) {
    countUnscaledOutOfPlace(s, in, out);
    __real__ZN8platform28fftInverseUnscaledOutOfPlaceEPKNS_7FftSpecEPKfPfS5_(s, in, out, work);
}
// The out-of-place inverse that may overwrite its input runs the same plans, less a copy.
void __wrap__ZN8platform29fftInverseUnscaledOverwritingEPKNS_7FftSpecEPfS3_S3_(const FftSpec* s,
                                                                               float* in,
                                                                               float* out,
                                                                               float* work) {
    // Counting comes first here too, because the call may leave `in` changed.
    countUnscaledOutOfPlace(s, in, out);
    __real__ZN8platform29fftInverseUnscaledOverwritingEPKNS_7FftSpecEPfS3_S3_(s, in, out, work);
}
// The other real DFTs are counted by length and not given to noteInput, so the repeat report
// covers power-of-two transforms alone.
void __wrap__ZNK8platform7RealDft7forwardEPKfPf(const platform::RealDft* dft, const float* in,
                                                float* out) {
    fftcount::countDft(dft, fftcount::kDftForward, aligned(in) && aligned(out));
    __real__ZNK8platform7RealDft7forwardEPKfPf(dft, in, out);
}
void __wrap__ZNK8platform7RealDft7inverseEPKfPf(const platform::RealDft* dft, const float* in,
                                                float* out) {
    fftcount::countDft(dft, fftcount::kDftInverse, aligned(in) && aligned(out));
    __real__ZNK8platform7RealDft7inverseEPKfPf(dft, in, out);
}
}
