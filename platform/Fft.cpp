#include "platform/Fft.h"

#include "platform/AlignedAlloc.h"
#include "platform/FftScratch.h"
#include "platform/LastActivity.h"
#include "platform/Thread.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The FFTW planner is not thread-safe; every plan is made under this lock.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

/// Threads waiting for the planner lock through plannerTurn().
std::atomic<int> plannerAskers{0};

/// The planner lock, taken as a caller beside the start's helper: counted
/// while it waits, so that the helper lets it in between two orders (a
/// mutex hands itself to no one in particular, and the helper would take it
/// straight back).
std::unique_lock<std::mutex> plannerTurn() {
    plannerAskers.fetch_add(1);
    std::unique_lock<std::mutex> guard(plannerLock());
    plannerAskers.fetch_sub(1);
    return guard;
}

constexpr int kMaxOrder = 16;
/// The highest order whose spec carries the four-times transforms' table.
constexpr int kMaxFourTimesOrder = 12;
constexpr std::size_t kScratchFloats = (std::size_t{1} << kMaxOrder) + 2;
// The lowest order whose in-place forward runs the out-of-place plan (FftSpec).
constexpr int kFirstCopiedForwardOrder = 7;

bool isSimdAligned(const float* p) {
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}

} // namespace

// Eight plans per order: forward and inverse, in place and out of place, each
// for SIMD-aligned arrays and for arbitrary (FFTW_UNALIGNED) ones. Execution
// picks the aligned plan when both arrays are aligned as at planning time.
//
// FFTW's inverse plans for aligned arrays, in place at order 7 and from order
// 9 and keeping their input from order 8, copy through a buffer they allocate and free on
// every call. Those two go through `invDirect` instead, the out-of-place
// inverse that may overwrite its input: into the thread's scratch and back
// for the in-place form, from a copy of the input in the scratch for the
// other. It runs the same arithmetic as those plans, value for value
// (FftTest checks it against them), and allocates nothing after the thread's
// first such call.
//
// From order 7 up, FFTW_ESTIMATE's in-place forward plans are slower than
// its out-of-place ones even with a copy of the input added (at 4,096 points
// it picks another factorisation, about twice as slow), and from order 8 the
// unaligned ones allocate on every call. There the in-place forward copies
// its input into the thread's forward scratch and runs the out-of-place plan
// from it into the data: the out-of-place forward's values, bit for bit. At
// orders 1..6 the in-place plans are the faster and give the same values.
// The orders are fixed here, so results never depend on timings of the run
// (bench/FftBench.cpp, BM_FftForwardInPlaceVsCopyOutOfPlace, measures them).
struct FftSpec {
    int n = 0;
    fftwf_plan fwd = nullptr, fwdIp = nullptr, inv = nullptr, invIp = nullptr;
    fftwf_plan fwdU = nullptr, fwdIpU = nullptr, invU = nullptr, invIpU = nullptr;
    fftwf_plan invDirect = nullptr;
    bool inPlaceDirect = false, keptDirect = false, forwardCopied = false;
    float scale = 1.0f;
    /// The phase offsets of the four-times transforms (platform/FftScratch.h),
    /// orders 1..12 only.
    float* phaseTable = nullptr;
    int phaseStride = 0;

    bool complete() const {
        return fwd && fwdIp && inv && invIp && fwdU && fwdIpU && invU && invIpU && invDirect;
    }
    void destroy() {
        alignedFree(phaseTable);
        phaseTable = nullptr;
        for (fftwf_plan* p :
             {&fwd, &fwdIp, &inv, &invIp, &fwdU, &fwdIpU, &invU, &invIpU, &invDirect}) {
            if (*p) {
                fftwf_destroy_plan(*p);
                *p = nullptr;
            }
        }
    }
};

namespace {

struct SpecTable {
    std::array<FftSpec, kMaxOrder> specs{};
    std::array<bool, kMaxOrder> built{};
    int refCount = 0;
    /// The plans of every order are made (by the helper or by initFftSpecs),
    /// whether or not a reference holds them yet.
    std::atomic<bool> made{false};
    /// The plans of each order are made (or failed): the helper sets them
    /// one by one, so that a caller asking for an order it has made goes on.
    std::array<std::atomic<bool>, kMaxOrder> ready{};
    /// A helper thread is making them; `finished` is signalled when it is done.
    bool building = false;
    std::condition_variable finished;
    Thread builder;
};

SpecTable& table() {
    static SpecTable t;
    return t;
}

bool buildSpec(FftSpec& s, int order) {
    const int n = 1 << order;
    s.n = n;
    s.scale = 1.0f / static_cast<float>(n);
    float* a = static_cast<float*>(alignedAlloc(sizeof(float) * (n + 2)));
    float* b = static_cast<float*>(alignedAlloc(sizeof(float) * (n + 2)));
    if (!a || !b) {
        alignedFree(a);
        alignedFree(b);
        return false;
    }
    auto* ca = reinterpret_cast<fftwf_complex*>(a);
    auto* cb = reinterpret_cast<fftwf_complex*>(b);
    const unsigned flags = FFTW_ESTIMATE;
    s.fwd = fftwf_plan_dft_r2c_1d(n, a, cb, flags);
    s.fwdIp = fftwf_plan_dft_r2c_1d(n, a, ca, flags);
    s.inv = fftwf_plan_dft_c2r_1d(n, cb, a, flags | FFTW_PRESERVE_INPUT);
    s.invIp = fftwf_plan_dft_c2r_1d(n, ca, a, flags);
    s.fwdU = fftwf_plan_dft_r2c_1d(n, a, cb, flags | FFTW_UNALIGNED);
    s.fwdIpU = fftwf_plan_dft_r2c_1d(n, a, ca, flags | FFTW_UNALIGNED);
    s.invU = fftwf_plan_dft_c2r_1d(n, cb, a, flags | FFTW_UNALIGNED | FFTW_PRESERVE_INPUT);
    s.invIpU = fftwf_plan_dft_c2r_1d(n, ca, a, flags | FFTW_UNALIGNED);
    s.invDirect = fftwf_plan_dft_c2r_1d(n, cb, a, flags);
    s.inPlaceDirect = order == 7 || order >= 9;
    s.keptDirect = order >= 8;
    s.forwardCopied = order >= kFirstCopiedForwardOrder;
    alignedFree(a);
    alignedFree(b);
    if (!s.complete()) {
        s.destroy();
        return false;
    }
    if (order <= kMaxFourTimesOrder) {
        // Without it the four-times transforms refuse and their callers run
        // the 4N-point ones.
        const int half = n / 2;
        s.phaseStride = (half + 1 + 15) & ~15;
        s.phaseTable = static_cast<float*>(alignedAlloc(sizeof(float) * 6 * s.phaseStride));
        for (int r = 1; r < 4 && s.phaseTable != nullptr; ++r) {
            float* c = s.phaseTable + (2 * r - 2) * s.phaseStride;
            float* si = s.phaseTable + (2 * r - 1) * s.phaseStride;
            for (int k = 0; k <= half; ++k) {
                const double angle = 2.0 * M_PI * static_cast<double>(k) * r / (4.0 * n);
                c[k] = static_cast<float>(std::cos(angle));
                si[k] = static_cast<float>(std::sin(angle));
            }
        }
    }
    return true;
}

void scale(float* data, int n, float g) {
    for (int i = 0; i < n; ++i) {
        data[i] *= g;
    }
}

/// The calling thread's scratch array `slot` (N + 2 floats of the largest
/// order, SIMD-aligned): made at the thread's first use, freed when the
/// thread ends. Null when it could not be made.
float* threadScratch(int slot) {
    struct Scratch {
        float* data[2] = {};
        ~Scratch() {
            std::free(data[0]);
            std::free(data[1]);
        }
    };
    static thread_local Scratch s;
    float*& data = s.data[slot];
    if (!data) {
        void* p = nullptr;
        if (posix_memalign(&p, 64, sizeof(float) * kScratchFloats) == 0)
            data = static_cast<float*>(p);
    }
    return data;
}

/// The scratch of the inverse transforms; fftInverseUnscaled hands it out.
float* inverseScratch() { return threadScratch(0); }

thread_local bool forwardScratchWithheld = false;

/// The scratch the in-place forward copies its input into: apart from the
/// inverse scratch, so a forward leaves an unscaled inverse's samples alone.
float* forwardScratch() { return forwardScratchWithheld ? nullptr : threadScratch(1); }

} // namespace

const float* fftPhaseTable(const FftSpec* spec, int& stride) {
    stride = spec != nullptr ? spec->phaseStride : 0;
    return spec != nullptr ? spec->phaseTable : nullptr;
}

float* fftInverseScratch() { return inverseScratch(); }
float* fftForwardScratch() { return forwardScratch(); }
std::size_t fftScratchFloats() { return kScratchFloats; }

namespace {

// FFTW writes bin N/2's imaginary part only for the r2c output; it is zero by
// construction, as is bin 0's. Nothing to patch.

/// Makes the plans of every order. The planner lock is held by the caller
/// (`guard` locked) and given up between two orders when `yieldBetween`, so
/// that a RealDft made meanwhile on another thread waits for one order only.
void buildAll(SpecTable& t, std::unique_lock<std::mutex>& guard, bool yieldBetween) {
    for (int order = 1; order <= kMaxOrder; ++order) {
        t.built[order - 1] = buildSpec(t.specs[order - 1], order);
        if (!t.built[order - 1]) {
            setLastErrorTextCopy("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
        }
        t.ready[order - 1].store(true, std::memory_order_release);
        if (yieldBetween && order < kMaxOrder) {
            guard.unlock();
            while (plannerAskers.load() > 0) {
                std::this_thread::yield();
            }
            guard.lock();
        }
    }
    t.made.store(true, std::memory_order_release);
}

/// Waits, planner lock held, until no helper is making the plans, and joins
/// a helper that has finished.
void waitForBuilder(SpecTable& t, std::unique_lock<std::mutex>& guard) {
    t.finished.wait(guard, [&t] { return !t.building; });
    // Its last act was to signal under the lock: it needs the lock no more.
    t.builder.join();
}

} // namespace

void startFftSpecs() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    if (t.building || t.made.load(std::memory_order_relaxed)) {
        return;
    }
    t.builder.join(); // one that finished before a release of the plans
    t.building = true;
    const bool started = t.builder.start("FFT plans", [&t] {
        std::unique_lock<std::mutex> lock(plannerLock()); // its own
        buildAll(t, lock, true);
        t.building = false;
        t.finished.notify_all();
    });
    if (!started) {
        t.building = false; // initFftSpecs makes them on its caller's thread
    }
}

void holdFftSpecs() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    if (!t.building && !t.made.load(std::memory_order_relaxed)) {
        buildAll(t, guard, false);
    }
    ++t.refCount;
}

bool fftSpecsComplete() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    waitForBuilder(t, guard);
    bool ok = t.made.load(std::memory_order_relaxed);
    for (bool b : t.built) {
        ok = ok && b;
    }
    return ok;
}

bool initFftSpecs() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    waitForBuilder(t, guard);
    if (!t.made.load(std::memory_order_relaxed)) {
        buildAll(t, guard, false);
    }
    bool ok = true;
    for (bool b : t.built) {
        ok = ok && b;
    }
    ++t.refCount;
    return ok;
}

void releaseFftSpecs() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    if (t.refCount <= 0) {
        return;
    }
    if (--t.refCount == 0) {
        // A holder that did not wait lets go while the helper still plans.
        waitForBuilder(t, guard);
        t.made.store(false, std::memory_order_relaxed);
        for (int i = 0; i < kMaxOrder; ++i) {
            t.ready[i].store(false, std::memory_order_relaxed);
            t.specs[i].destroy();
            t.built[i] = false;
        }
    }
}

int fftSpecsRefCount() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    return table().refCount;
}

const FftSpec* fftSpec(int order) {
    if (order < 1 || order > kMaxOrder) {
        return nullptr;
    }
    SpecTable& t = table();
    std::atomic<bool>& ready = t.ready[order - 1];
    if (!ready.load(std::memory_order_acquire)) {
        // Only while the program starts, before any audio thread runs: a
        // caller that asks for an order the helper has not made yet waits
        // for that order, looking between two of the helper's orders.
        for (;;) {
            {
                const std::unique_lock<std::mutex> guard = plannerTurn();
                if (ready.load(std::memory_order_acquire)) {
                    break;
                }
                if (!t.building) {
                    return nullptr; // not made
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return t.built[order - 1] ? &t.specs[order - 1] : nullptr;
}

std::size_t fftWorkSize() { return (std::size_t{1} << kMaxOrder) + 16; }

int fftLength(const FftSpec* spec) { return spec ? spec->n : 0; }

void fftForward(const FftSpec* s, const float* in, float* out, float* /*work*/) {
    if (!s) {
        return;
    }
    if (in == out) {
        fftForwardInPlace(s, out, nullptr);
        return;
    }
    auto* o = reinterpret_cast<fftwf_complex*>(out);
    auto* i = const_cast<float*>(in);
    fftwf_execute_dft_r2c(isSimdAligned(in) && isSimdAligned(out) ? s->fwd : s->fwdU, i, o);
}

void fftForwardInPlace(const FftSpec* s, float* data, float* /*work*/) {
    if (!s) {
        return;
    }
    auto* o = reinterpret_cast<fftwf_complex*>(data);
    const bool aligned = isSimdAligned(data);
    if (s->forwardCopied) {
        if (float* t = forwardScratch()) {
            std::memcpy(t, data, sizeof(float) * static_cast<std::size_t>(s->n));
            fftwf_execute_dft_r2c(aligned ? s->fwd : s->fwdU, t, o);
            return;
        }
    }
    fftwf_execute_dft_r2c(aligned ? s->fwdIp : s->fwdIpU, data, o);
}

void withholdFftForwardScratch(bool withhold) { forwardScratchWithheld = withhold; }

void fftInverse(const FftSpec* s, const float* in, float* out, float* work) {
    if (!s) {
        return;
    }
    if (in == out) {
        fftInverseInPlace(s, out, nullptr);
        return;
    }
    fftInverseUnscaledOutOfPlace(s, in, out, work);
    scale(out, s->n, s->scale);
}

// The plans of fftInverse, which adds the last pass.
void fftInverseUnscaledOutOfPlace(const FftSpec* s, const float* in, float* out, float* work) {
    if (!s) {
        return;
    }
    if (in == out) {
        // fftInverse runs in place here: its plans, unscaled.
        float* data = out;
        const float* t = fftInverseUnscaled(s, data, work);
        if (t != data) {
            std::memcpy(data, t, sizeof(float) * static_cast<std::size_t>(s->n));
        }
        return;
    }
    const bool aligned = isSimdAligned(in) && isSimdAligned(out);
    if (aligned && s->keptDirect) {
        if (float* t = inverseScratch()) {
            std::memcpy(t, in, sizeof(float) * static_cast<std::size_t>(s->n + 2));
            fftwf_execute_dft_c2r(s->invDirect, reinterpret_cast<fftwf_complex*>(t), out);
            return;
        }
    }
    auto* i = reinterpret_cast<fftwf_complex*>(const_cast<float*>(in));
    fftwf_execute_dft_c2r(aligned ? s->inv : s->invU, i, out);
}

void fftInverseInPlace(const FftSpec* s, float* data, float* work) {
    if (!s) {
        return;
    }
    const float* t = fftInverseUnscaled(s, data, work);
    if (t != data) {
        // Scaled back from the inverse scratch.
        const float g = s->scale;
        for (int k = 0; k < s->n; ++k) data[k] = t[k] * g;
        return;
    }
    scale(data, s->n, s->scale);
}

// The inverse plans of fftInverseInPlace, which adds the last pass.
const float* fftInverseUnscaled(const FftSpec* s, float* data, float* /*work*/) {
    if (!s) {
        return data;
    }
    auto* i = reinterpret_cast<fftwf_complex*>(data);
    const bool aligned = isSimdAligned(data);
    if (aligned && s->inPlaceDirect) {
        if (float* t = inverseScratch()) {
            fftwf_execute_dft_c2r(s->invDirect, i, t);
            return t;
        }
    }
    fftwf_execute_dft_c2r(aligned ? s->invIp : s->invIpU, i, data);
    return data;
}

float fftInverseScale(const FftSpec* s) { return s ? s->scale : 1.0f; }

RealDft::RealDft(int length) : length_(length) {
    if (length < 1) {
        return;
    }
    std::unique_lock<std::mutex> guard = plannerTurn();
    float* a = static_cast<float*>(alignedAlloc(sizeof(float) * (length + 2)));
    float* b = static_cast<float*>(alignedAlloc(sizeof(float) * (length + 2)));
    if (a && b) {
        auto* cb = reinterpret_cast<fftwf_complex*>(b);
        forwardPlan_ = fftwf_plan_dft_r2c_1d(length, a, cb, FFTW_ESTIMATE);
        inversePlan_ = fftwf_plan_dft_c2r_1d(length, cb, a, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        forwardUnaligned_ = fftwf_plan_dft_r2c_1d(length, a, cb, FFTW_ESTIMATE | FFTW_UNALIGNED);
        inverseUnaligned_ = fftwf_plan_dft_c2r_1d(
            length, cb, a, FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_PRESERVE_INPUT);
        inverseDirect_ = fftwf_plan_dft_c2r_1d(length, cb, a, FFTW_ESTIMATE);
    }
    alignedFree(a);
    alignedFree(b);
    if (!forwardPlan_ || !inversePlan_ || !forwardUnaligned_ || !inverseUnaligned_ || !inverseDirect_) {
        for (void** p :
             {&forwardPlan_, &inversePlan_, &forwardUnaligned_, &inverseUnaligned_, &inverseDirect_}) {
            if (*p) {
                fftwf_destroy_plan(static_cast<fftwf_plan>(*p));
                *p = nullptr;
            }
        }
    }
}

RealDft::~RealDft() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    for (void* p : {forwardPlan_, inversePlan_, forwardUnaligned_, inverseUnaligned_, inverseDirect_}) {
        if (p) {
            fftwf_destroy_plan(static_cast<fftwf_plan>(p));
        }
    }
}

void RealDft::forward(const float* in, float* out) const {
    if (!valid()) {
        return;
    }
    const bool aligned = isSimdAligned(in) && isSimdAligned(out);
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(aligned ? forwardPlan_ : forwardUnaligned_),
                          const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
}

void RealDft::inverse(const float* in, float* out) const {
    if (!valid()) {
        return;
    }
    const bool aligned = isSimdAligned(in) && isSimdAligned(out);
    const std::size_t floats = static_cast<std::size_t>(length_) + 2;
    // The input-keeping plan allocates a copy of the input on every call;
    // the scratch takes that copy and the plan that may overwrite runs on it.
    if (aligned && floats <= kScratchFloats) {
        if (float* t = inverseScratch()) {
            std::memcpy(t, in, sizeof(float) * floats);
            fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverseDirect_),
                                  reinterpret_cast<fftwf_complex*>(t), out);
            scale(out, length_, 1.0f / static_cast<float>(length_));
            return;
        }
    }
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(aligned ? inversePlan_ : inverseUnaligned_),
                          reinterpret_cast<fftwf_complex*>(const_cast<float*>(in)), out);
    scale(out, length_, 1.0f / static_cast<float>(length_));
}

} // namespace platform
