/*
 * Turns the time of day from a serial NMEA receiver, or from the wall clock, into stamps that say
 * when each second began on the steady clock. The thread opens the source; handleBytes or
 * pollSystemClock extracts a second code and passes it to acceptCode, which smooths its timing and
 * puts a stamp in a ring of four for findStamp. A changed setting or a failed read sends
 * threadLoop back to its beginning, where filters and codes are cleared. The filters and the ring
 * are guarded by mutex_, while the parsing state belongs to the thread as long as it runs.
 */
#include "codec/GpsNmeaTimeReader.h"

#include "codec/CodecMessages.h"
#include "codec/QuadrelContext.h"
#include "codec/ThreadPriority.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace codec {

namespace {
using I = UserSettings::IntegerSetting;
using F = UserSettings::FloatSetting;
using S = UserSettings::StringSetting;

constexpr std::int32_t kSystemClock = -2;
constexpr std::int64_t kBurstGapNanos = 150'000'000; // 0.15 s between sentence bursts
constexpr std::uint32_t kDay = 86400;

double seconds(std::int64_t nanos) { return static_cast<double>(nanos) * 1e-9; }
} // namespace

// A header's index is its type in handleBytes. Each has exactly six characters, the length at
// which handleBytes compares.
const std::array<const char*, 12> GpsNmeaTimeReader::kHeaders = {
    "$GNGGA", "$GNRMC", "$GNZDA", "$GPGGA", "$GPRMC", "$GPZDA",
    "$GLGGA", "$GLRMC", "$GLZDA", "$GAGGA", "$GARMC", "$GAZDA"};

GpsNmeaTimeReader::GpsNmeaTimeReader(QuadrelContext& context, const platform::Clock& steady,
                                     const WallClock& wall)
    : context_(context), steady_(steady), wall_(wall) {
    resetFilters();
}

GpsNmeaTimeReader::~GpsNmeaTimeReader() { stop(); }

void GpsNmeaTimeReader::start() {
    if (running_.load())
        return;
    resetFilters();
    resetCodes();
    // Set before the thread is created, because threadLoop returns at once when it finds the flag
    // false.
    running_.store(true);
    thread_ = std::thread([this] { threadLoop(); });
    pthread_setname_np(thread_.native_handle(), "QuadrelNmea");
    applyThreadPriority(thread_.native_handle(),
                        context_.userSettings().getInt(I::NmeaReaderThreadPriority));
}

void GpsNmeaTimeReader::stop() {
    if (!running_.exchange(false)) {
        closeDevice();
        return;
    }
    {
        // The flag is already false here. With the mutex taken, pause() has either yet to test the
        // flag or is already waiting, so the notification cannot fall between its test and its
        // wait. A read in progress is not woken by this.
        std::lock_guard lock(pauseMutex_);
        pauseWake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    closeDevice();
}

void GpsNmeaTimeReader::resetFilters() {
    std::lock_guard lock(mutex_);
    // With resync_ set, the next prediction starts from its own burst, and an odd gap since the
    // previous burst is not logged.
    resync_ = true;
    intervals_.restart();
    period_.restart();
    offset_.restart();
    lastAcceptedCode_ = -1;
    discontinuity_ = false;
}

void GpsNmeaTimeReader::resetCodes() {
    {
        std::lock_guard lock(mutex_);
        ring_ = {};
        ringIndex_ = 0;
        latestBurst_ = 0;
        previousBurst_ = 0;
        prediction_ = 0.0;
    }
    latestCode_.store(0);
    inSentence_ = capturing_ = false;
    headerLength_ = captureLength_ = 0;
    burstType_ = -1;
    burstStart_ = lastSentenceStart_ = 0;
    lastSystemSecond_ = lastSystemCode_ = -1;
}

bool GpsNmeaTimeReader::takeDiscontinuity() {
    std::lock_guard lock(mutex_);
    const bool was = discontinuity_;
    discontinuity_ = false;
    return was;
}

std::optional<GpsNmeaTimeReader::Stamp> GpsNmeaTimeReader::findStamp(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    for (std::size_t step : {0u, 1u, 2u, 3u}) { // current, next, the one after, previous
        const std::size_t at = (ringIndex_ + step) % ring_.size();
        Stamp& s = ring_[at];
        if (s.valid && s.code == code) {
            s.valid = false;
            // acceptCode writes to the slot after ringIndex_, so this also decides where the next
            // stamp goes.
            ringIndex_ = at;
            Stamp found = s;
            found.valid = true;
            return found;
        }
    }
    return std::nullopt;
}

std::int64_t GpsNmeaTimeReader::latestBurstTime() const {
    std::lock_guard lock(mutex_);
    return latestBurst_;
}

double GpsNmeaTimeReader::period() const {
    std::lock_guard lock(mutex_);
    return period_.mean();
}

std::string GpsNmeaTimeReader::devicePath(std::int32_t device, const std::string& path) {
    if (device < 0)
        return path;
    if (device < 100)
        return "/dev/ttyUSB" + std::to_string(device);
    return "/dev/ttyACM" + std::to_string(device - 100);
}

std::optional<std::uint32_t> GpsNmeaTimeReader::parseCode(const char* sentence) {
    if (sentence[0] != ',')
        return std::nullopt;
    // ",123519.00" gives 12 * 3600 + 35 * 60 + 19 = 45319; what follows the six digits is ignored.
    // The digit test also stops at the NUL of a short capture, so nothing past it is read.
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        const char c = sentence[1 + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        digits[i] = c - '0';
    }
    const int h = digits[0] * 10 + digits[1];
    const int m = digits[2] * 10 + digits[3];
    const int s = digits[4] * 10 + digits[5];
    if (h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
}

// --- Timing ------------------------------------------------------------------

void GpsNmeaTimeReader::updateTimingFilters(std::int64_t burstNanos) {
    const double dt = seconds(burstNanos - previousBurst_);
    // Only intervals near one second feed the filters, so a lost burst (about 2 s) does not
    // distort the mean. intervals_ ignores its first five values and period_ the first five means,
    // so the period is known from the eleventh good interval on.
    if (dt > 0.5 && dt < 1.5) {
        intervals_.add(dt);
        if (intervals_.hasMean())
            period_.add(intervals_.mean());
    } else if (!resync_) {
        context_.logger().log(QuadrelLogger::Warning,
                              "System time offset detected, time difference is {} in NMEA time "
                              "reader",
                              dt);
    }
    previousBurst_ = burstNanos;
}

void GpsNmeaTimeReader::acceptCode(std::uint32_t code, std::int64_t nanos, bool fromSystemClock) {
    std::lock_guard lock(mutex_);
    updateTimingFilters(nanos);
    const double t = seconds(nanos);
    double stampTime = t;
    const double p = period_.mean();
    if (p > 0.0) {
        // Once the period is known, the prediction advances by p per code instead of following the
        // jitter of each burst; after a resync it equals t. With p = 1.0 and a prediction of 50.0,
        // a burst at 51.02 moves the prediction to 51.0 and gives offset_ a lag of 0.02.
        const double base = resync_ ? t - p : prediction_;
        resync_ = false;
        prediction_ = base + p;
        // Uses the mean lag of earlier bursts only. offset_ starts with weight 1 and sum 0, so its
        // mean stays 0 through the ten ignored values and then moves by a thousandth of the
        // difference per code.
        stampTime = prediction_ + offset_.mean();
        offset_.add(t - prediction_);
    }
    // A repeated code counts as a break too; 86399 followed by 0 does not.
    if (lastAcceptedCode_ >= 0 && code != (lastAcceptedCode_ + 1) % kDay) {
        if (fromSystemClock)
            context_.logger().log(QuadrelLogger::Warning,
                                  "Unexpected system lock timestamp received, previous {}, new {}",
                                  lastAcceptedCode_, code);
        else
            context_.logger().log(QuadrelLogger::Warning,
                                  "Unexpected GPS timestamp received, previous {}, new {}",
                                  lastAcceptedCode_, code);
        discontinuity_ = true;
        resync_ = true;
    }
    lastAcceptedCode_ = code;
    ringIndex_ = (ringIndex_ + 1) % ring_.size();
    ring_[ringIndex_] = Stamp{true, code, stampTime};
    latestCode_.store(code);
    latestBurst_ = nanos;
}

// --- NMEA bytes --------------------------------------------------------------

void GpsNmeaTimeReader::handleBytes(const char* bytes, std::size_t n, std::int64_t nanos) {
    // A captured sentence is handled at the end of its line (or at the next
    // '$', whichever comes first), with the start of the burst it came in.
    auto handleCapture = [&] {
        if (!capturing_)
            return;
        capturing_ = false;
        capture_[captureLength_] = '\0';
        if (const auto code = parseCode(capture_))
            acceptCode(*code, captureBurst_, false);
    };
    // The parser's state lives in members, so a sentence may be split between reads at any byte.
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '$') {
            handleCapture();
            // nanos is the time of the read, so it is applied only to a '$' that opens the read;
            // one further in neither begins a burst nor moves lastSentenceStart_. Clearing
            // burstType_ lets the new burst settle its own sentence type.
            if (i == 0 && nanos - lastSentenceStart_ > kBurstGapNanos) {
                burstStart_ = nanos;
                burstType_ = -1;
            }
            if (i == 0)
                lastSentenceStart_ = nanos;
            inSentence_ = true;
            header_[0] = '$';
            headerLength_ = 1;
            continue;
        }
        if (c == '\r' || c == '\n') {
            handleCapture();
            inSentence_ = false;
            headerLength_ = 0;
            continue;
        }
        if (!inSentence_)
            continue;
        if (headerLength_ < 6) {
            header_[headerLength_++] = c;
            if (headerLength_ == 6) {
                header_[6] = '\0';
                int type = -1;
                for (int k = 0; k < static_cast<int>(kHeaders.size()); ++k)
                    if (std::strcmp(header_, kHeaders[k]) == 0)
                        type = k;
                // The first recognised header settles the type for the burst. If $GPRMC comes
                // first, a $GPGGA with the same time is skipped; otherwise it would reach
                // acceptCode as a repeated code and count as a break.
                if (type >= 0 && burstType_ < 0)
                    burstType_ = type;
                if (type >= 0 && type == burstType_) {
                    capturing_ = true;
                    captureLength_ = 0;
                    captureBurst_ = burstStart_;
                }
            }
            // The header itself is not captured, so the capture begins with the comma that
            // parseCode expects.
            continue;
        }
        // Leaves room for the NUL that handleCapture appends. The excess of a long sentence is
        // dropped; parseCode needs only the first seven characters.
        if (capturing_ && captureLength_ < 63)
            capture_[captureLength_++] = c;
    }
}

// --- System clock ------------------------------------------------------------

void GpsNmeaTimeReader::pollSystemClock() {
    const std::int64_t now = steady_.nowMicros() * 1000;
    const std::int64_t second = wall_.nowMicros() / 1000000;
    // A reading one second behind is treated as the same second, so a small backward correction
    // across a boundary does not restart it. With 100 stored, 100 and 99 change nothing, while 101
    // or 98 is taken and timed from now.
    if (lastSystemSecond_ < 0 || (second != lastSystemSecond_ && second != lastSystemSecond_ - 1)) {
        lastSystemSecond_ = second;
        systemChangeNanos_ = now;
    }
    // The code changes half a second after the stored second does. With no offset, a stored 1000
    // gives 999.8 after 0.3 s, hence code 999, and 1000.0 after 0.5 s, hence 1000 (both before the
    // reduction to a day).
    const double t = static_cast<double>(lastSystemSecond_) + seconds(now - systemChangeNanos_) -
                     static_cast<double>(settingsOffset_) - 0.5;
    // The floor keeps the second before midnight as long as any other.
    const std::int64_t code =
        ((static_cast<std::int64_t>(std::floor(t)) % kDay) + kDay) % kDay;
    // Many polls fall within one second; only a new code goes on, since acceptCode would take a
    // repeat for a break.
    if (code == lastSystemCode_)
        return;
    lastSystemCode_ = code;
    acceptCode(static_cast<std::uint32_t>(code), now, true);
}

// --- The thread --------------------------------------------------------------

bool GpsNmeaTimeReader::settingsChanged() const {
    UserSettings& u = context_.userSettings();
    return u.getInt(I::NmeaDevice) != device_ || u.getInt(I::NmeaBaudRate) != baud_ ||
           u.getFloat(F::NmeaTimeOffset) != settingsOffset_ || u.getString(S::NmeaDevicePath) != path_;
}

void GpsNmeaTimeReader::takeSettings() {
    UserSettings& u = context_.userSettings();
    device_ = u.getInt(I::NmeaDevice);
    baud_ = u.getInt(I::NmeaBaudRate);
    settingsOffset_ = u.getFloat(F::NmeaTimeOffset);
    path_ = u.getString(S::NmeaDevicePath);
}

bool GpsNmeaTimeReader::openDevice(bool reportFailure) {
    const std::string path = devicePath(device_, path_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
    if (fd_ < 0) {
        if (reportFailure) {
            const int e = errno;
            reportMessage(context_, 2, QuadrelLogger::Error,
                          "Failed to open NMEA device {}: error #{} ({})", path, e, std::strerror(e));
        }
        return false;
    }
    termios tty{};
    if (::tcgetattr(fd_, &tty) != 0) {
        const int e = errno;
        context_.logger().log(QuadrelLogger::Error, "Failed to get terminal settings: {} / {}", e,
                              std::strerror(e));
    } else {
        tty.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
        tty.c_cflag |= CS8 | CREAD | CLOCAL;
        tty.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG);
        tty.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK |
                                              ISTRIP | INLCR | IGNCR | ICRNL);
        tty.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
        tty.c_cc[VTIME] = 20; // a read returns after 2 s without data
        // With VMIN at 0 a read returns as soon as a byte is there, and returns 0 when the
        // time-out passes. threadLoop treats that 0 as a lost device and reopens it. Both settings
        // need ICANON off.
        tty.c_cc[VMIN] = 0;
        // The line always runs at 9600 baud; the baud setting only reopens it.
        ::cfsetispeed(&tty, B9600);
        ::cfsetospeed(&tty, B9600);
        if (::tcsetattr(fd_, TCSANOW, &tty) != 0) {
            const int e = errno;
            context_.logger().log(QuadrelLogger::Error, "Failed to set terminal settings: {} / {}",
                                  e, std::strerror(e));
        }
    }
    context_.logger().log(QuadrelLogger::Info, "Successfully opened NMEA device {}", path);
    return true;
}

void GpsNmeaTimeReader::closeDevice() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void GpsNmeaTimeReader::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(pauseMutex_);
    pauseWake_.wait_for(lock, duration, [this] { return !running_.load(); });
}

void GpsNmeaTimeReader::threadLoop() {
    char buffer[64];
    while (running_.load()) {
        // (Re)open the time source with the settings as they are now.
        closeDevice();
        resetFilters();
        resetCodes();
        takeSettings();
        if (device_ != kSystemClock) {
            // Limits an absent device to one message until the settings change.
            bool reported = false;
            while (running_.load() && !openDevice(!reported)) {
                reported = true;
                pause(retryPause_);
                if (settingsChanged()) {
                    takeSettings();
                    reported = false;
                }
            }
        }
        while (running_.load() && !settingsChanged()) {
            if (device_ == kSystemClock) {
                pollSystemClock();
                pause(std::chrono::milliseconds(1));
                continue;
            }
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            const std::int64_t now = steady_.nowMicros() * 1000;
            // A signal that interrupts the read is no device failure, so the read is repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const std::string path = devicePath(device_, path_);
                if (n == 0) {
                    reportMessage(context_, 2, QuadrelLogger::Error,
                                  "Unexpected EOF for NMEA device {}", path);
                } else {
                    const int e = errno;
                    reportMessage(context_, 2, QuadrelLogger::Error,
                                  "Error reading NMEA device {}: #{} ({})", path, e,
                                  std::strerror(e));
                }
                reopens_.fetch_add(1);
                // A device that reads nothing at once would otherwise spin and
                // fill the message ring: wait as after a failed open.
                pause(retryPause_);
                // Back to the outer loop, which closes the device and clears the filters, so the
                // period has to be learnt anew.
                break;
            }
            handleBytes(buffer, static_cast<std::size_t>(n), now);
        }
    }
}

} // namespace codec
