#pragma once
// Real FFTs of orders 1 to 16 and real DFTs of other lengths, on 32-bit floats.
//
// Layout (the packed "CCS" form used throughout the processor): a transform of
// N real points gives N + 2 floats, bin k at [2k, 2k + 1] for k = 0 .. N/2; the
// imaginary parts of bins 0 and N/2 are zero. The forward transform is
// unscaled, the inverse divides by N, so forward then inverse returns the input.
//
// The plans for orders 1..16 are made once by initFftSpecs() (or by the
// helper thread of startFftSpecs(), whose work initFftSpecs() completes)
// before any worker thread runs; the FFTW planner is not thread-safe and
// allocates, so every plan is made under one lock and none on an audio
// thread. Only the plans a thread with its scratch runs are made: those for
// SIMD-aligned arrays (as alignedAlloc gives) and, unless a start asks for
// FftPlans::Aligned only, those for arrays off that alignment. A plan not
// made yet (one for arrays off the alignment before the rest is made, or one
// of a thread whose scratch could not be made) is made at its first run:
// not for audio threads. The plans are shared read-only by every thread. Execution is thread-safe; on aligned
// arrays it allocates nothing but the thread's own two scratch arrays of the
// largest order, each once: the inverse scratch at its first inverse
// transform, the forward scratch at its first in-place forward of order 7 or
// more. Arrays off that alignment run slower plans, and from order 8 up
// FFTW's inverses on them allocate a buffer per call: real-time callers hand
// in aligned arrays.

#include <chrono>
#include <cstddef>

namespace platform {

/// One prepared transform size (order k, N = 2^k). Opaque to callers.
struct FftSpec;

/// What a start makes: the plans that callers on aligned arrays run (what
/// the program's first blocks need), or those and the plans for arrays off
/// the alignment.
enum class FftPlans { Aligned, All };

/// Takes one reference and makes `plans` of every order not made yet, on
/// the calling thread; later calls make nothing more. Returns false when any
/// order could not be made; then "ippsFFTInitAlloc_R_32f failed, unable to
/// proceed." is in the last-activity text and the failed orders return null
/// from fftSpec(). Not for audio threads.
bool initFftSpecs(FftPlans plans = FftPlans::All);

/// Starts making `plans` of the orders not made yet on a helper thread and
/// returns at once, so that the caller goes on with other work meanwhile;
/// its later initFftSpecs() makes what the helper has not made yet and takes
/// the reference. A second start while they are made or being made makes
/// nothing more, unless it asks for FftPlans::All where the first did not:
/// then the helper goes on with the rest. A thread that asks for an order
/// meanwhile makes it itself, between two of the helper's orders; the helper
/// stops at its next order when the last reference goes. Not for audio
/// threads.
void startFftSpecs(FftPlans plans = FftPlans::All);

/// Takes one reference as initFftSpecs() does, but while the helper of
/// startFftSpecs() makes the transforms it does not wait for them: each
/// order is made where it is first asked for. After a start of
/// FftPlans::Aligned (and none of FftPlans::All since) it makes the plans
/// for aligned arrays only. Not for audio threads.
void holdFftSpecs();

/// Makes every order the helper has not made yet (while it runs or a
/// reference holds them); true when every order was made.
bool fftSpecsComplete();

/// Plans timed on this machine. FFTW's estimated plans (what every start
/// makes) are not its fastest: plans picked by timing candidates run the
/// largest transforms about a fifth faster. Timing them takes seconds, so
/// the program times them once per machine, off its audio threads, and keeps
/// them in a file that later starts read before their plans are made. Only
/// timed plans that give the estimated plans' values bit for bit are kept
/// (and a file is read only when all its plans do), so the transforms' values
/// never depend on what the timing picked: a run's output is its input's,
/// from a first start on, before, while and after the plans are timed.
///
/// Reads plans written by timeFftPlans() from `path`: the plans made from
/// then on are the timed ones where the file has them. Call before the
/// transforms are made. False when the file is missing or not such a file
/// (nothing changes then). The first plan made after it (on the helper of
/// startFftSpecs() in the program, off its start's path) checks the file's
/// plans, about 70 ms, and forgets them all when one changes the transforms'
/// values.
bool loadFftPlans(const char* path);

/// Whether the plans of the file loadFftPlans() read last are in use: read
/// and found to give the estimated values (checked here if no plan was made
/// since). False when no file was read.
bool fftPlansKept();

/// Times the plans that callers on aligned arrays run at orders `first` ..
/// `last` and writes them, with those read before, to `path` (a whole file
/// renamed into place). A timed plan that would allocate as it runs is left
/// out, and so is one that would change the values of any plan made after
/// it. The plans in use stay as they are. False when `path` cannot be
/// written. Not for audio threads: it holds the planner lock for one plan at
/// a time, the largest for about a second.
bool timeFftPlans(const char* path, int first, int last);

/// timeFftPlans(path, 1, 16) on a helper thread at the lowest priority,
/// after the transforms of a start are made; returns at once.
void startTimingFftPlans(const char* path);
/// Asks the helper to stop at its next plan and waits for it at most
/// `patience`: the plan it times meanwhile cannot be cut short, and on a busy
/// machine at its priority takes seconds. False when it was left running
/// (fftPlanTimingAbandoned: the process must end without its static
/// destructors, which would free the planner's plans under it).
bool stopTimingFftPlans(std::chrono::milliseconds patience = std::chrono::milliseconds::max());
bool fftPlanTimingAbandoned();

/// Drops one reference; the transforms are freed when the count reaches 0.
void releaseFftSpecs();

/// Reference count of the shared transforms (0 before start-up).
int fftSpecsRefCount();

/// The FFTW plans the shared transforms hold now: every kind of every order
/// made so far.
int fftPlansMade();

/// The prepared transform of order 1..16, or null (not built, or order out of
/// range). While the helper makes them, an order it has not made yet is made
/// here. Lock-free once made.
const FftSpec* fftSpec(int order);

/// Floats of per-thread work buffer that the transforms may use.
std::size_t fftWorkSize();

/// Forward real FFT, out of place: `in` N floats, `out` N + 2 floats.
void fftForward(const FftSpec* spec, const float* in, float* out, float* work);
/// Forward real FFT in place: `data` holds N floats on entry, N + 2 on return.
/// The values are fftForward's, bit for bit: from order 7 up it runs
/// fftForward's transform from a copy of `data` in the thread's forward
/// scratch. Only when that scratch could not be made does it run FFTW's
/// in-place plan, whose values there differ in the last bits.
void fftForwardInPlace(const FftSpec* spec, float* data, float* work);
/// Test hook: while withheld, the calling thread's in-place forward runs as
/// if its forward scratch could not be made.
void withholdFftForwardScratch(bool withhold);
/// True when fftForwardInPlace of `spec` on the calling thread runs the
/// out-of-place forward's plan on a copy of its data: its spectrum is then,
/// bit for bit, what fftForward of the same samples writes into another
/// array, the two and the data all aligned (or all off the alignment) alike.
bool fftForwardInPlaceCopies(const FftSpec* spec);
/// Where a pass that makes the N samples of an in-place forward of `spec`
/// may write them in place of the data: the thread's forward scratch when
/// fftForwardInPlace copies its data there (fftForward from it into the
/// data then gives that spectrum bit for bit, without the copy), else null.
/// The next in-place forward of order 7 and up overwrites it.
float* fftForwardStaging(const FftSpec* spec);
/// Inverse real FFT (divides by N), out of place; `in` (N + 2 floats) is kept.
void fftInverse(const FftSpec* spec, const float* in, float* out, float* work);
/// Inverse real FFT (divides by N) in place.
void fftInverseInPlace(const FftSpec* spec, float* data, float* work);

/// Inverse real FFT of `data` (N + 2 floats, overwritten) without the
/// division by N, for a caller that scales only the samples it reads or
/// folds the scale into a pass of its own. Returns where the N samples are:
/// the calling thread's inverse scratch (valid until its next inverse
/// transform) or `data`. Sample k times fftInverseScale(spec) is sample k of
/// fftInverseInPlace on the same data, bit for bit. With a null spec
/// `data` is returned unchanged (and the scale is 1).
const float* fftInverseUnscaled(const FftSpec* spec, float* data, float* work);
/// Whether fftInverseUnscaled of `spec` on `data` may leave its samples in
/// the calling thread's inverse scratch, overwriting what is there: false
/// when it transforms `data` where it lies (then an earlier unscaled
/// inverse's samples in the scratch stay readable across it).
bool fftInverseUnscaledMayUseScratch(const FftSpec* spec, const float* data);
/// Inverse real FFT out of place without the division by N: the transform
/// fftInverse runs (`in`, N + 2 floats, is kept; `out` takes N samples), for
/// a caller that folds the scale into a pass of its own. Sample k times
/// fftInverseScale(spec) is sample k of fftInverse on the same input, bit for
/// bit. With a null spec nothing is written.
void fftInverseUnscaledOutOfPlace(const FftSpec* spec, const float* in, float* out, float* work);
/// fftInverseUnscaledOutOfPlace for a caller done with `in`, which it may
/// overwrite: where that copies `in` into the inverse scratch first (aligned
/// arrays, order 8 and up), this runs the same plan on `in` itself, the same
/// floats without the copy, and leaves the inverse scratch alone.
void fftInverseUnscaledOverwriting(const FftSpec* spec, float* in, float* out, float* work);
/// The factor, 1 / N, by which the inverse transforms scale their samples.
float fftInverseScale(const FftSpec* spec);

/// N of a prepared transform.
int fftLength(const FftSpec* spec);

// Four-times transforms of an N-point frame (N = fftLength(spec), orders 1
// to 12): the frame brought to four times its rate (the 4N-point inverse of
// its spectrum padded with zeros), and the lowest N/2 + 1 bins of a 4N-point
// forward, each run as N-point transforms of the sample phases (sample
// 4q + r is sample q of phase r), each phase's spectrum turned by its offset. They compute the same sums
// as the 4N-point transforms in another order: the floats differ from those
// in the last bits. `lanes` (1, 4, or 8 where the processor has AVX2) is the
// width of their own loops, which give the same floats at every width. Their
// N-point transforms are the calls above. Their phase offsets are
// tables made with the specs (about 96 KiB for the twelve orders).

/// The frame `samples` (N floats, kept) at four times its rate: the 4N-point
/// inverse of its spectrum padded with zeros, less the 1/(4N) scale, as
/// fftInverseUnscaled of the 4N-point spec gives it on the padded forward
/// transform of `samples`, to rounding (one forward and three inverses of N
/// points). Returns where the 4N samples are (the thread's inverse scratch,
/// valid until its next inverse transform), or null for an order without a
/// table or when the scratch could not be made: then nothing was done.
/// `known`, when given, is the frame's forward transform already in hand (N + 2
/// floats, the imaginary parts of bins 0 and N/2 zero, as a forward leaves
/// them): it takes the place of the forward, which leaves three inverses.
const float* fftUpsampleFourTimesUnscaled(const FftSpec* spec, const float* samples, int lanes,
                                          const float* known = nullptr);

/// fftUpsampleFourTimesUnscaled with the 4N samples left as their four
/// phases, phase after phase: sample 4q + r at [r·N + q] of the array
/// returned (the thread's inverse scratch, as there), the same floats. For a
/// pass that works sample by sample and hands its samples to
/// fftForwardFourTimesLowPhases, so that neither reorders them. With
/// `nyquist` given, phase 0 is left for that pass to form as it reads it,
/// N·samples[q] + (−1)^q·X[N/2] (the product and then the sum, in floats):
/// X[N/2], the real part of the frame's bin N/2, goes to *nyquist.
const float* fftUpsampleFourTimesPhasesUnscaled(const FftSpec* spec, const float* samples,
                                                int lanes, const float* known = nullptr,
                                                float* nyquist = nullptr);

/// Bins 0..N/2 of the 4N-point forward transform of `in` (4N samples) into
/// `out` (N + 2 floats; it may be `in`), to rounding. Uses the thread's
/// forward scratch. False, with nothing written, for an order without a
/// table or when the scratch could not be made.
bool fftForwardFourTimesLow(const FftSpec* spec, const float* in, float* out, int lanes);

/// fftForwardFourTimesLow of 4N samples held as their four phases (sample
/// 4q + r at in[r·N + q]): the same floats. `out` may be `in`.
bool fftForwardFourTimesLowPhases(const FftSpec* spec, const float* in, float* out, int lanes);

/// A real DFT of any length (for example 2,352 or 9,408), CCS layout as above,
/// forward unscaled and inverse divided by N. Construction makes the plans
/// (not for audio threads); transforms are thread-safe and allocate nothing
/// but the thread's inverse scratch (as above) on aligned arrays of up to
/// 2^16 + 2 floats.
class RealDft {
public:
    explicit RealDft(int length);
    ~RealDft();
    RealDft(const RealDft&) = delete;
    RealDft& operator=(const RealDft&) = delete;

    /// False when a plan could not be made; the transforms then do nothing.
    bool valid() const { return forwardPlan_ != nullptr && inversePlan_ != nullptr; }
    int length() const { return length_; }
    /// `in` N floats, `out` N + 2 floats (out of place only).
    void forward(const float* in, float* out) const;
    /// `in` N + 2 floats (kept), `out` N floats.
    void inverse(const float* in, float* out) const;

private:
    int length_;
    void* forwardPlan_ = nullptr;
    void* inversePlan_ = nullptr;
    void* forwardUnaligned_ = nullptr;
    void* inverseUnaligned_ = nullptr;
    void* inverseDirect_ = nullptr;
};

} // namespace platform
