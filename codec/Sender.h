#pragma once
// Takes every packet the codec produces, queues it with its priority and, on
// its own send thread, protects it and sends it to every destination. With a
// ceiling in bytes per second set, the send thread paces the packets to that
// rate and drops low-priority packets that would wait too long. A second
// thread applies the destination changes the host queues, so that name
// resolution and socket set-up never run on the caller's thread.
//
// The send ring is single-producer (the encode thread), single-consumer (the
// send thread): the producer fills a slot before raising the atomic count and
// the consumer copies it out before lowering it. Nothing on the packet path
// allocates.

#include "codec/CountingSemaphore.h"
#include "codec/StreamProtector.h"
#include "platform/Clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace codec {

class QuadrelContext;
class UdpDestination;

namespace TRP {
/// Low packets (redundancy) may be dropped by the rate limiter; High (data) never.
enum class Priority : std::int32_t { Low = 0, High = 1 };
} // namespace TRP

namespace Networking {

class Sender {
public:
    static constexpr std::size_t kRingSize = 256;
    static constexpr std::size_t kCommandSlots = 64;
    static constexpr std::size_t kSlotBytes = 4096;

    /// What one turn of the send thread did.
    enum class Turn { Idle, Sent, Dropped, ClockStep };

    /// `clock` (steady) times the queue, the pacing and the bit-rate window.
    /// Without `startThreads` the turns are driven by the caller (tests).
    explicit Sender(QuadrelContext& context,
                    const platform::Clock& clock = platform::SteadyClock::instance(),
                    bool startThreads = true);
    virtual ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    /// Copies the packet (at most 4,096 bytes) into the ring; with the ring
    /// full the packet is dropped with a critical message. Encode thread.
    void queuePacket(const std::uint8_t* data, std::size_t length, TRP::Priority priority);

    /// Queues the creation of a destination; its id, or -1 when the command
    /// ring is full or the port is not a number from 1 to 65535.
    std::int32_t addDestination(const std::string& host, const std::string& port,
                                const std::string& interfaceName, bool qos);
    bool removeDestination(std::int32_t id);
    bool setDestinationQoSEnabled(std::int32_t id, bool enabled);
    void clearDestinations();
    std::size_t destinationCount() const;

    void resetBitrateWindow();
    /// Bits per second sent over the window, or -1 while the window is
    /// younger than 2,001 ms or empty.
    float averageBitrate() const;

    /// The rate limiter's allowed queueing delay of a low-priority packet, ms.
    static std::int64_t allowedDelayMs(std::int64_t rateLimit, std::int64_t bitrate,
                                       std::int64_t redundancyBlocks, std::int64_t inputRate);

    /// One turn of the send thread (after its wake-up).
    Turn sendTurn();
    /// One turn of the destination-manager thread (after its wake-up).
    void managerTurn();
    /// Runs the queued commands now, as the manager thread would (tests
    /// driving a sender built without threads).
    void runCommands();
    /// The wait after a destination was added (1 s).
    void setDestinationPause(std::chrono::milliseconds pause) { destinationPause_ = pause; }
    /// Replaces the pacing sleep (tests on a fake clock).
    void setSleeper(std::function<void(std::int64_t nanos)> sleeper) {
        sleep_ = std::move(sleeper);
    }

    std::size_t queued() const { return static_cast<std::size_t>(count_.load()); }
    std::uint32_t droppedCount() const { return dropped_; }
    StreamEncryptor& protector() { return *protector_; }

protected:
    QuadrelContext& context() const { return *context_; }

private:
    struct Slot {
        std::uint8_t data[kSlotBytes];
        std::uint64_t length;
        TRP::Priority priority;
        std::int64_t enqueueNanos;
    };
    struct Command {
        std::string host, port, interfaceName;
        bool qos = false;
        std::int32_t type = 0; // 0 add, 1 remove
        std::atomic<std::int32_t> id{-1};
    };
    struct Destination {
        std::int32_t id;
        std::shared_ptr<UdpDestination> destination;
    };

    std::int64_t nowNanos() const { return clock_.nowMicros() * 1000; }
    std::int32_t queueCommand(std::int32_t type, std::int32_t id, const std::string& host,
                              const std::string& port, const std::string& interfaceName, bool qos);
    void takeAndSend();
    void sendToDestinations(std::uint8_t* data, std::size_t length);
    void sendLoop();
    void managerLoop();

    QuadrelContext* context_;
    const platform::Clock& clock_;
    std::function<void(std::int64_t)> sleep_;
    std::unique_ptr<Slot[]> ring_;
    std::size_t readIndex_ = 0;
    std::size_t writeIndex_ = 0;
    std::atomic<std::int64_t> count_{0};
    CountingSemaphore sendSemaphore_;
    std::uint32_t dropped_ = 0;
    bool limiterOn_ = false;
    std::int64_t nextSendNanos_ = 0;

    mutable std::mutex destinationMutex_;
    std::vector<Destination> destinations_; // newest first
    std::mutex commandMutex_;               // the producers of commands
    std::int32_t nextId_ = 0;
    std::array<Command, kCommandSlots> commands_;
    std::size_t commandWrite_ = 0;
    std::size_t commandRead_ = 0;
    CountingSemaphore managerSemaphore_;
    CountingSemaphore pause_; // never posted: an interruptible sleep
    std::chrono::milliseconds destinationPause_{1000};

    std::int64_t byteCount_ = 0;
    std::int64_t windowStartNanos_ = 0;
    std::int64_t lastSendNanos_ = 0;

    std::unique_ptr<StreamEncryptor> protector_;
    std::atomic<bool> running_{true};
    std::thread sendThread_;
    std::thread managerThread_;
};

} // namespace Networking
} // namespace codec
