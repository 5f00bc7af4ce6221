#include "platform/Fft.h"

#include "platform/AlignedAlloc.h"
#include "platform/FftScratch.h"
#include "platform/Lanes.h"
#include "platform/LastActivity.h"
#include "platform/Thread.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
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

// The plans of an order, of nine kinds: forward and inverse, in place and
// out of place, for SIMD-aligned arrays and for arbitrary (FFTW_UNALIGNED)
// ones, and the inverse that may overwrite its input. Execution picks the
// aligned plan when both arrays are aligned as at planning time.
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
//
// So a caller with its thread's scratch runs only some of the kinds at each
// order, on aligned arrays and off them (runWithScratch). Those for aligned
// arrays are made with the order, before fftSpec() hands it out; those for
// arrays off the alignment with it too, or afterwards by a start of
// FftPlans::All (the program's, once its ports are up: its first blocks run
// aligned arrays, and planning the unaligned kinds takes two to three times
// as long as the aligned ones). A kind not made yet is made where it is
// first run (planLate), under the planner lock: the kinds that run only on a
// thread whose scratch could not be made are made nowhere else.
enum PlanKind {
    kForward,         ///< out of place
    kForwardInPlace,
    kInverseKept,     ///< out of place, the input kept
    kInverseInPlace,
    kInverseDirect,   ///< out of place, the input overwritten
    kForwardU,
    kForwardInPlaceU,
    kInverseKeptU,
    kInverseInPlaceU,
    kPlanKinds
};

struct FftSpec {
    int n = 0;
    bool inPlaceDirect = false, keptDirect = false, forwardCopied = false;
    float scale = 1.0f;
    /// The phase offsets of the four-times transforms (platform/FftScratch.h),
    /// orders 1..12 only.
    float* phaseTable = nullptr;
    int phaseStride = 0;
    /// Null until made; the kinds made with the order never change after
    /// fftSpec() hands it out, the others are set once, by a start of every
    /// kind or by planLate.
    mutable std::array<std::atomic<fftwf_plan>, kPlanKinds> plans{};

    fftwf_plan plan(PlanKind k) const { return plans[k].load(std::memory_order_acquire); }
    void destroy() {
        alignedFree(phaseTable);
        phaseTable = nullptr;
        for (std::atomic<fftwf_plan>& p : plans) {
            if (fftwf_plan q = p.exchange(nullptr)) {
                fftwf_destroy_plan(q);
            }
        }
    }
};

namespace {

/// Whether a caller with its thread's scratch runs plans of kind `k` at
/// `order` (the choices of FftSpec above; off the alignment the inverses run
/// FFTW's own plans).
bool runWithScratch(PlanKind k, int order) {
    const bool inPlaceDirect = order == 7 || order >= 9;
    const bool keptDirect = order >= 8;
    switch (k) {
    case kForward:
    case kForwardU:
    case kInverseKeptU:
    case kInverseInPlaceU:
        return true;
    case kForwardInPlace:
    case kForwardInPlaceU:
        return order < kFirstCopiedForwardOrder;
    case kInverseKept:
        return !keptDirect;
    case kInverseInPlace:
        return !inPlaceDirect;
    case kInverseDirect:
        return inPlaceDirect || keptDirect;
    default:
        return false;
    }
}

bool forAlignedArrays(PlanKind k) { return k < kForwardU; }

/// A plans file was read whose plans are not checked yet: the first plan
/// made after it checks them (settlePlansCheck), off the start's own path.
bool plansCheckPending = false;
/// The plans of the file read last give the estimated values (as far as checked).
std::atomic<bool> plansKept{false};
void settlePlansCheck();

/// Plans kind `k` for N points, estimated (or picked by timing candidates,
/// with FFTW_MEASURE). Planner lock held.
fftwf_plan makePlan(PlanKind k, int n, unsigned rigor = FFTW_ESTIMATE) {
    settlePlansCheck();
    float* a = static_cast<float*>(alignedAlloc(sizeof(float) * (n + 2)));
    float* b = static_cast<float*>(alignedAlloc(sizeof(float) * (n + 2)));
    fftwf_plan p = nullptr;
    if (a && b) {
        auto* ca = reinterpret_cast<fftwf_complex*>(a);
        auto* cb = reinterpret_cast<fftwf_complex*>(b);
        const unsigned flags = rigor;
        const unsigned anywhere = flags | FFTW_UNALIGNED;
        switch (k) {
        case kForward: p = fftwf_plan_dft_r2c_1d(n, a, cb, flags); break;
        case kForwardInPlace: p = fftwf_plan_dft_r2c_1d(n, a, ca, flags); break;
        case kInverseKept: p = fftwf_plan_dft_c2r_1d(n, cb, a, flags | FFTW_PRESERVE_INPUT); break;
        case kInverseInPlace: p = fftwf_plan_dft_c2r_1d(n, ca, a, flags); break;
        case kInverseDirect: p = fftwf_plan_dft_c2r_1d(n, cb, a, flags); break;
        case kForwardU: p = fftwf_plan_dft_r2c_1d(n, a, cb, anywhere); break;
        case kForwardInPlaceU: p = fftwf_plan_dft_r2c_1d(n, a, ca, anywhere); break;
        case kInverseKeptU: p = fftwf_plan_dft_c2r_1d(n, cb, a, anywhere | FFTW_PRESERVE_INPUT); break;
        case kInverseInPlaceU: p = fftwf_plan_dft_c2r_1d(n, ca, a, anywhere); break;
        default: break;
        }
    }
    alignedFree(a);
    alignedFree(b);
    return p;
}

/// The plan of kind `k` of `s`, made here at its first run when it is not
/// one made with the order (see FftSpec). Null when it could not be made:
/// the caller then transforms nothing.
fftwf_plan planLate(const FftSpec* s, PlanKind k) {
    if (fftwf_plan p = s->plan(k)) {
        return p;
    }
    const std::unique_lock<std::mutex> guard = plannerTurn();
    fftwf_plan p = s->plan(k);
    if (!p) {
        p = makePlan(k, s->n);
        if (p) {
            s->plans[k].store(p, std::memory_order_release);
        } else {
            setLastErrorTextCopy("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
        }
    }
    return p;
}

struct SpecTable {
    std::array<FftSpec, kMaxOrder> specs{};
    std::array<bool, kMaxOrder> built{};
    /// The order's kinds for arrays off the alignment were made (or tried).
    std::array<bool, kMaxOrder> whole{};
    /// References held (written under the planner lock, but for a release
    /// that leaves others holding them, which needs no planner).
    std::atomic<int> refCount{0};
    /// The plans of every order, of every kind a thread with its scratch
    /// runs, are made (by the helper or by initFftSpecs), whether or not a
    /// reference holds them yet.
    std::atomic<bool> made{false};
    /// The plans of each order are made (or failed), each by the first
    /// caller that asks for it or by the helper.
    std::array<std::atomic<bool>, kMaxOrder> ready{};
    /// A helper thread is making them; `finished` is signalled when it is done.
    bool building = false;
    /// The helper stops before its next order (the last reference went).
    bool stopBuilding = false;
    /// A start asked for every kind: the helper goes on with the kinds for
    /// arrays off the alignment.
    bool buildWhole = false;
    /// A start asked for the kinds for aligned arrays only, and none for
    /// every kind since: a hold makes no more than those either.
    bool alignedOnly = false;
    std::condition_variable finished;
    Thread builder;
};

SpecTable& table() {
    static SpecTable t;
    return t;
}

/// Makes the kinds of `order` that callers with their scratch run on aligned
/// arrays, and the phase table. Planner lock held.
bool buildSpec(FftSpec& s, int order) {
    const int n = 1 << order;
    s.n = n;
    s.scale = 1.0f / static_cast<float>(n);
    s.inPlaceDirect = order == 7 || order >= 9;
    s.keptDirect = order >= 8;
    s.forwardCopied = order >= kFirstCopiedForwardOrder;
    for (int k = 0; k < kPlanKinds; ++k) {
        const auto kind = static_cast<PlanKind>(k);
        if (!forAlignedArrays(kind) || !runWithScratch(kind, order)) {
            continue;
        }
        fftwf_plan p = makePlan(kind, n);
        if (!p) {
            s.destroy();
            return false;
        }
        s.plans[k].store(p, std::memory_order_relaxed);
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

/// Makes order `order` unless it is made, and with `whole` its kinds for
/// arrays off the alignment. Planner lock held.
void buildOrder(SpecTable& t, int order, bool whole) {
    const int i = order - 1;
    std::atomic<bool>& ready = t.ready[i];
    if (!ready.load(std::memory_order_relaxed)) {
        t.built[i] = buildSpec(t.specs[i], order);
        if (!t.built[i]) {
            setLastErrorTextCopy("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
        }
        ready.store(true, std::memory_order_release);
    }
    if (!whole || t.whole[i] || !t.built[i]) {
        return;
    }
    FftSpec& s = t.specs[i];
    for (int k = kForwardU; k < kPlanKinds; ++k) {
        const auto kind = static_cast<PlanKind>(k);
        if (!runWithScratch(kind, order) || s.plan(kind) != nullptr) {
            continue;
        }
        // One that cannot be made is tried again where it runs (planLate).
        if (fftwf_plan p = makePlan(kind, s.n)) {
            s.plans[k].store(p, std::memory_order_release);
        }
    }
    t.whole[i] = true;
}

/// dst[i] = src[i] · g for n floats (dst may be src), four at a time in
/// SSE2 lanes: each the product the plain loop makes.
void scaleInto(const float* src, float* dst, int n, float g) {
    using L = lanes::Lanes4;
    const L::V gv = L::all(g);
    int i = 0;
    for (; i + L::kLanes <= n; i += L::kLanes) {
        L::store(dst + i, L::mul(L::load(src + i), gv));
    }
    for (; i < n; ++i) {
        dst[i] = src[i] * g;
    }
}

void scale(float* data, int n, float g) { scaleInto(data, data, n, g); }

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

/// Whether fftSpec() makes an order it is asked for: while a reference holds
/// the transforms or the helper makes them. Planner lock held.
bool makingOnRequest(const SpecTable& t) { return t.refCount > 0 || t.building; }

/// Makes every order not made yet, with `whole` every kind. The planner lock
/// is held by the caller (`guard` locked) and given up between two orders
/// when `yieldBetween`, so that a caller asking for an order (or making a
/// RealDft) meanwhile on another thread waits for one order only; then it
/// stops early when the last reference goes.
void buildAll(SpecTable& t, std::unique_lock<std::mutex>& guard, bool yieldBetween, bool whole) {
    for (int order = 1; order <= kMaxOrder; ++order) {
        if (yieldBetween && t.stopBuilding) {
            return;
        }
        buildOrder(t, order, whole);
        if (yieldBetween && order < kMaxOrder) {
            guard.unlock();
            while (plannerAskers.load() > 0) {
                std::this_thread::yield();
            }
            guard.lock();
        }
    }
    if (whole) {
        t.made.store(true, std::memory_order_release);
    }
}

bool allBuilt(const SpecTable& t) {
    bool ok = true;
    for (bool b : t.built) {
        ok = ok && b;
    }
    return ok;
}

/// Waits, planner lock held, until no helper is making the plans, and joins
/// a helper that has finished.
void waitForBuilder(SpecTable& t, std::unique_lock<std::mutex>& guard) {
    t.finished.wait(guard, [&t] { return !t.building; });
    // Its last act was to signal under the lock: it needs the lock no more.
    t.builder.join();
}

} // namespace

void startFftSpecs(FftPlans plans) {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    t.buildWhole = t.buildWhole || plans == FftPlans::All;
    t.alignedOnly = !t.buildWhole;
    if (t.building || t.made.load(std::memory_order_relaxed)) {
        return;
    }
    t.builder.join(); // one that finished before a release of the plans
    t.building = true;
    const bool started = t.builder.start("FFT plans", [&t] {
        std::unique_lock<std::mutex> lock(plannerLock()); // its own
        bool whole = false;
        do {
            whole = t.buildWhole;
            buildAll(t, lock, true, whole);
        } while (!whole && t.buildWhole && !t.stopBuilding);
        t.building = false;
        t.finished.notify_all();
    });
    if (!started) {
        t.building = false; // each order is made where it is first asked for
    }
}

void holdFftSpecs() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    if (!t.building) {
        buildAll(t, guard, false, !t.alignedOnly);
    }
    ++t.refCount;
}

bool fftSpecsComplete() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    if (!makingOnRequest(t) && !t.made.load(std::memory_order_relaxed)) {
        return false;
    }
    buildAll(t, guard, false, true);
    return allBuilt(t);
}

bool initFftSpecs(FftPlans plans) {
    std::unique_lock<std::mutex> guard = plannerTurn();
    SpecTable& t = table();
    // A helper that is making them finds the orders made here made.
    buildAll(t, guard, false, plans == FftPlans::All);
    ++t.refCount;
    return allBuilt(t);
}

void releaseFftSpecs() {
    SpecTable& t = table();
    // A reference that is not the last goes without the planner, which a
    // plan being made or timed may hold for seconds.
    for (int held = t.refCount.load(); held > 1;) {
        if (t.refCount.compare_exchange_weak(held, held - 1))
            return;
    }
    std::unique_lock<std::mutex> guard = plannerTurn();
    if (t.refCount <= 0) {
        return;
    }
    if (--t.refCount == 0) {
        // A holder lets go while the helper still plans: it stops at its
        // next order.
        t.stopBuilding = true;
        waitForBuilder(t, guard);
        t.stopBuilding = false;
        t.buildWhole = false;
        t.alignedOnly = false;
        t.made.store(false, std::memory_order_relaxed);
        for (int i = 0; i < kMaxOrder; ++i) {
            t.ready[i].store(false, std::memory_order_relaxed);
            t.specs[i].destroy();
            t.built[i] = false;
            t.whole[i] = false;
        }
    }
}

int fftSpecsRefCount() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    return table().refCount.load();
}

int fftPlansMade() {
    std::unique_lock<std::mutex> guard = plannerTurn();
    int count = 0;
    for (const FftSpec& s : table().specs) {
        for (const std::atomic<fftwf_plan>& p : s.plans) {
            count += p.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
        }
    }
    return count;
}

const FftSpec* fftSpec(int order) {
    if (order < 1 || order > kMaxOrder) {
        return nullptr;
    }
    SpecTable& t = table();
    std::atomic<bool>& ready = t.ready[order - 1];
    if (!ready.load(std::memory_order_acquire)) {
        // Only while the helper of startFftSpecs() makes them (a held order
        // is made): the first caller to ask for an order it has not made yet
        // makes it itself, between two of the helper's orders.
        const std::unique_lock<std::mutex> guard = plannerTurn();
        if (!ready.load(std::memory_order_acquire)) {
            if (!makingOnRequest(t)) {
                return nullptr; // not held
            }
            buildOrder(t, order, false);
        }
    }
    return t.built[order - 1] ? &t.specs[order - 1] : nullptr;
}

namespace {

/// A plan that copies through a buffer of its own allocates and frees it on
/// every run (FFTW names those solvers "buffered").
bool allocatesAsItRuns(fftwf_plan p) {
    char* text = fftwf_sprint_plan(p);
    const bool buffered = text == nullptr || std::strstr(text, "buffered") != nullptr;
    std::free(text);
    return buffered;
}

/// A digest of the values a plan of kind `k` for N points gives on a fixed
/// pseudo-random input (the same input every time), on arrays aligned as the
/// kind's callers hand them in (off the alignment by one float for the kinds
/// for arrays anywhere). 0 when the plan or its arrays could not be made.
/// Planner lock held.
std::uint64_t planDigest(PlanKind k, int n) {
    const std::size_t floats = static_cast<std::size_t>(n) + 4;
    float* a = static_cast<float*>(alignedAlloc(sizeof(float) * floats));
    float* b = static_cast<float*>(alignedAlloc(sizeof(float) * floats));
    fftwf_plan p = a != nullptr && b != nullptr ? makePlan(k, n) : nullptr;
    std::uint64_t digest = 0;
    if (p != nullptr) {
        const int off = forAlignedArrays(k) ? 0 : 1;
        float* in = a + off;
        const bool inPlace = k == kForwardInPlace || k == kForwardInPlaceU ||
                             k == kInverseInPlace || k == kInverseInPlaceU;
        float* out = inPlace ? in : b + off;
        std::uint32_t state = 0x9e3779b9u;
        for (int i = 0; i < n + 2; ++i) {
            state = state * 1664525u + 1013904223u;
            in[i] = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / (1 << 23);
        }
        const bool forward = k == kForward || k == kForwardInPlace || k == kForwardU ||
                             k == kForwardInPlaceU;
        if (forward) {
            fftwf_execute_dft_r2c(p, in, reinterpret_cast<fftwf_complex*>(out));
        } else {
            in[1] = 0.0f;
            in[n + 1] = 0.0f;
            fftwf_execute_dft_c2r(p, reinterpret_cast<fftwf_complex*>(in), out);
        }
        digest = 14695981039346656037ull;
        const auto* bytes = reinterpret_cast<const unsigned char*>(out);
        for (std::size_t i = 0; i < sizeof(float) * static_cast<std::size_t>(forward ? n + 2 : n); ++i)
            digest = (digest ^ bytes[i]) * 1099511628211ull;
        fftwf_destroy_plan(p);
    }
    alignedFree(a);
    alignedFree(b);
    return digest;
}

/// The digests of every kind a caller with its scratch runs, at every order,
/// as the plans made from what the planner knows now give them.
using PlanDigests = std::array<std::array<std::uint64_t, kPlanKinds>, kMaxOrder>;
PlanDigests planDigests() {
    PlanDigests d{};
    for (int order = 1; order <= kMaxOrder; ++order)
        for (int k = 0; k < kPlanKinds; ++k)
            if (runWithScratch(static_cast<PlanKind>(k), order))
                d[order - 1][k] = planDigest(static_cast<PlanKind>(k), 1 << order);
    return d;
}

/// The digests of FFTW's estimated plans, made with nothing learnt: what a
/// start without timed plans computes. Made once (about 60 ms), at the first
/// check; what the planner knew before is put back. Planner lock held.
const PlanDigests& estimatedDigests() {
    static const PlanDigests digests = [] {
        char* known = fftwf_export_wisdom_to_string();
        fftwf_forget_wisdom();
        PlanDigests d = planDigests();
        if (known != nullptr) {
            fftwf_import_wisdom_from_string(known);
            std::free(known);
        }
        return d;
    }();
    return digests;
}

/// Whether every plan made from what the planner knows now gives the values
/// of the estimated plan of its kind and length, bit for bit. A timed plan
/// of another factorisation or codelet rounds otherwise, and what it learnt
/// reaches the plans of other kinds and lengths built on the same parts.
/// Planner lock held.
bool plansGiveEstimatedValues() { return planDigests() == estimatedDigests(); }

/// The check of a plans file read (loadFftPlans): a file cut short teaches
/// nothing, nor does one whose plans change the transforms' values (one
/// timed before the timing kept only plans that give the estimated values,
/// or on another machine). Planner lock held.
void settlePlansCheck() {
    if (!plansCheckPending)
        return;
    plansCheckPending = false; // the check's own plans are made from the file
    if (!plansGiveEstimatedValues()) {
        fftwf_forget_wisdom();
        plansKept.store(false);
    }
}

/// Times kind `k` for N points with FFTW's measured planning on arrays of
/// its own, keeping what it learnt unless the plan it picks allocates as it
/// runs or any plan made from it would change the transforms' values (the
/// output of a run then depends on nothing but its input, whichever plans
/// the timing picked). Planner lock held.
void timePlan(PlanKind k, int n) {
    char* before = fftwf_export_wisdom_to_string();
    if (before == nullptr)
        return;
    // A bound on the planner's trials, for a machine busy with other work.
    fftwf_set_timelimit(2.0);
    fftwf_plan p = makePlan(k, n, FFTW_MEASURE);
    fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
    const bool allocates = p != nullptr && allocatesAsItRuns(p);
    if (p != nullptr)
        fftwf_destroy_plan(p);
    if (p != nullptr && (allocates || !plansGiveEstimatedValues())) {
        // Back to what was known before: a later start estimates this one.
        fftwf_forget_wisdom();
        fftwf_import_wisdom_from_string(before);
    }
    std::free(before);
}

struct PlanTiming {
    std::mutex lock;
    std::condition_variable ended;
    bool stop = false;
    bool running = false;   ///< the helper has not ended yet
    bool abandoned = false; ///< a stop gave up waiting for it
    Thread thread;
};

PlanTiming& planTiming() {
    static PlanTiming t;
    return t;
}

bool timingStopped() {
    PlanTiming& t = planTiming();
    const std::lock_guard<std::mutex> guard(t.lock);
    return t.stop;
}

/// timeFftPlans, given up between two plans once `stopped` says so.
template <typename Stopped>
bool timePlans(const char* path, int first, int last, Stopped&& stopped) {
    first = std::max(first, 1);
    last = std::min(last, kMaxOrder);
    for (int order = first; order <= last; ++order) {
        for (int k = 0; k < kPlanKinds; ++k) {
            const auto kind = static_cast<PlanKind>(k);
            if (!forAlignedArrays(kind) || !runWithScratch(kind, order))
                continue;
            if (stopped())
                return false;
            // One plan at a time: a caller that asks for the planner meanwhile
            // waits for one plan, not for them all.
            const std::unique_lock<std::mutex> guard = plannerTurn();
            timePlan(kind, 1 << order);
        }
    }
    const std::string whole(path);
    const std::string part = whole + ".part";
    const std::unique_lock<std::mutex> guard = plannerTurn();
    if (fftwf_export_wisdom_to_filename(part.c_str()) == 0)
        return false;
    return std::rename(part.c_str(), whole.c_str()) == 0;
}

} // namespace

bool loadFftPlans(const char* path) {
    const std::unique_lock<std::mutex> guard = plannerTurn();
    if (path == nullptr || fftwf_import_wisdom_from_filename(path) == 0) {
        // A file cut short or of another kind teaches nothing, in part or whole.
        fftwf_forget_wisdom();
        plansKept.store(false);
        return false;
    }
    plansKept.store(true);
    plansCheckPending = true;
    return true;
}

bool fftPlansKept() {
    const std::unique_lock<std::mutex> guard = plannerTurn();
    settlePlansCheck();
    return plansKept.load();
}

bool timeFftPlans(const char* path, int first, int last) {
    return path != nullptr && timePlans(path, first, last, [] { return false; });
}

void startTimingFftPlans(const char* path) {
    if (path == nullptr)
        return;
    stopTimingFftPlans(std::chrono::milliseconds::max());
    PlanTiming& t = planTiming();
    {
        const std::lock_guard<std::mutex> guard(t.lock);
        t.stop = false;
        t.running = true;
    }
    t.thread.start("FFT timing", [whole = std::string(path)] {
        // Below every other thread of the program, yet never shut out (it
        // holds the planner lock while it times a plan).
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        {
            // After the start's own plans, which the program waits for.
            std::unique_lock<std::mutex> guard = plannerTurn();
            SpecTable& specs = table();
            specs.finished.wait(guard, [&specs] { return !specs.building; });
        }
        timePlans(whole.c_str(), 1, kMaxOrder, [] { return timingStopped(); });
        PlanTiming& timing = planTiming();
        const std::lock_guard<std::mutex> guard(timing.lock);
        timing.running = false;
        timing.ended.notify_all();
    });
}

bool stopTimingFftPlans(std::chrono::milliseconds patience) {
    PlanTiming& t = planTiming();
    {
        std::unique_lock<std::mutex> guard(t.lock);
        t.stop = true;
        const auto ended = [&t] { return !t.running; };
        if (patience == std::chrono::milliseconds::max())
            t.ended.wait(guard, ended);
        else if (!t.ended.wait_for(guard, patience, ended)) {
            // The plan being timed cannot be cut short: the helper is left
            // to the end of the process.
            t.abandoned = true;
            t.thread.detach();
            return false;
        }
    }
    t.thread.join();
    return true;
}

bool fftPlanTimingAbandoned() {
    PlanTiming& t = planTiming();
    const std::lock_guard<std::mutex> guard(t.lock);
    return t.abandoned && t.running;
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
    if (fftwf_plan p = planLate(s, isSimdAligned(in) && isSimdAligned(out) ? kForward : kForwardU)) {
        fftwf_execute_dft_r2c(p, i, o);
    }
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
            if (fftwf_plan p = planLate(s, aligned ? kForward : kForwardU)) {
                fftwf_execute_dft_r2c(p, t, o);
            }
            return;
        }
    }
    if (fftwf_plan p = planLate(s, aligned ? kForwardInPlace : kForwardInPlaceU)) {
        fftwf_execute_dft_r2c(p, data, o);
    }
}

void withholdFftForwardScratch(bool withhold) { forwardScratchWithheld = withhold; }

bool fftForwardInPlaceCopies(const FftSpec* s) {
    return s != nullptr && s->forwardCopied && forwardScratch() != nullptr;
}

float* fftForwardStaging(const FftSpec* s) {
    return s != nullptr && s->forwardCopied ? forwardScratch() : nullptr;
}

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
        float* t = inverseScratch();
        if (fftwf_plan p = t != nullptr ? planLate(s, kInverseDirect) : nullptr) {
            std::memcpy(t, in, sizeof(float) * static_cast<std::size_t>(s->n + 2));
            fftwf_execute_dft_c2r(p, reinterpret_cast<fftwf_complex*>(t), out);
            return;
        }
    }
    auto* i = reinterpret_cast<fftwf_complex*>(const_cast<float*>(in));
    if (fftwf_plan p = planLate(s, aligned ? kInverseKept : kInverseKeptU)) {
        fftwf_execute_dft_c2r(p, i, out);
    }
}

void fftInverseUnscaledOverwriting(const FftSpec* s, float* in, float* out, float* work) {
    if (s != nullptr && in != out && s->keptDirect && isSimdAligned(in) && isSimdAligned(out)) {
        if (fftwf_plan p = planLate(s, kInverseDirect)) {
            fftwf_execute_dft_c2r(p, reinterpret_cast<fftwf_complex*>(in), out);
            return;
        }
    }
    fftInverseUnscaledOutOfPlace(s, in, out, work);
}

void fftInverseInPlace(const FftSpec* s, float* data, float* work) {
    if (!s) {
        return;
    }
    const float* t = fftInverseUnscaled(s, data, work);
    if (t != data) {
        // Scaled back from the inverse scratch.
        scaleInto(t, data, s->n, s->scale);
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
        float* t = inverseScratch();
        if (fftwf_plan p = t != nullptr ? planLate(s, kInverseDirect) : nullptr) {
            fftwf_execute_dft_c2r(p, i, t);
            return t;
        }
    }
    if (fftwf_plan p = planLate(s, aligned ? kInverseInPlace : kInverseInPlaceU)) {
        fftwf_execute_dft_c2r(p, i, data);
    }
    return data;
}

bool fftInverseUnscaledMayUseScratch(const FftSpec* s, const float* data) {
    return s != nullptr && s->inPlaceDirect && isSimdAligned(data);
}

float fftInverseScale(const FftSpec* s) { return s ? s->scale : 1.0f; }

RealDft::RealDft(int length) : length_(length) {
    if (length < 1) {
        return;
    }
    std::unique_lock<std::mutex> guard = plannerTurn();
    settlePlansCheck();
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
