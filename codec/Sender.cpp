#include "codec/Sender.h"

#include "codec/CodecMessages.h"
#include "codec/UdpDestination.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace codec::Networking {

using namespace QuadrelLogger;
using I = UserSettings::IntegerSetting;

namespace {
/// A port text the manager accepts: a plain number from 1 to 65535.
bool validPort(const std::string& port) {
    if (port.empty() || port.size() > 5)
        return false;
    for (const char c : port)
        if (c < '0' || c > '9')
            return false;
    const long value = std::strtol(port.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535;
}
} // namespace

Sender::Sender(QuadrelContext& context, const platform::Clock& clock, bool startThreads)
    : context_(&context), clock_(clock), sleep_([](std::int64_t nanos) {
          std::this_thread::sleep_for(std::chrono::nanoseconds(nanos));
      }),
      ring_(new Slot[kRingSize]), protector_(std::make_unique<StreamEncryptor>(context)) {
    windowStartNanos_ = lastSendNanos_ = nowNanos();
    if (!startThreads)
        return;
    sendThread_ = std::thread([this] { sendLoop(); });
    managerThread_ = std::thread([this] { managerLoop(); });
    pthread_setname_np(sendThread_.native_handle(), "QuadrelSender");
    pthread_setname_np(managerThread_.native_handle(), "QuadrelDests");
    const std::int32_t priority = context.userSettings().getInt(I::SenderThreadPriority);
    applyThreadPriority(sendThread_.native_handle(), priority);
    applyThreadPriority(managerThread_.native_handle(), priority);
}

Sender::~Sender() {
    running_ = false;
    sendSemaphore_.abortWaiters();
    managerSemaphore_.abortWaiters();
    pause_.abortWaiters();
    if (sendThread_.joinable())
        sendThread_.join();
    if (managerThread_.joinable())
        managerThread_.join();
    std::lock_guard lock(destinationMutex_);
    destinations_.clear();
}

void Sender::queuePacket(const std::uint8_t* data, std::size_t length, TRP::Priority priority) {
    if (count_.load() >= static_cast<std::int64_t>(kRingSize)) {
        context().logger().log(
            Critical, "Could not put packet of {} bytes in buffer - rate limiter buffer full!",
            length);
        return;
    }
    Slot& slot = ring_[writeIndex_];
    const std::size_t n = std::min(length, kSlotBytes);
    std::memcpy(slot.data, data, n);
    slot.length = n;
    slot.priority = priority;
    slot.enqueueNanos = nowNanos();
    writeIndex_ = (writeIndex_ + 1) % kRingSize;
    count_.fetch_add(1);
    sendSemaphore_.post(1);
}

std::int64_t Sender::allowedDelayMs(std::int64_t rateLimit, std::int64_t bitrate,
                                    std::int64_t redundancyBlocks, std::int64_t inputRate) {
    const double rate = inputRate > 0 ? static_cast<double>(inputRate) : 192000.0;
    // 1.5 times what m packets' worth of the stream take at the ceiling, plus 50 ms.
    return static_cast<std::int64_t>(
        2040.0 / rate *
            (static_cast<double>(bitrate) * 1000.0 * static_cast<double>(redundancyBlocks)) /
            (static_cast<double>(rateLimit) * 8.0) * 1000.0 * 1.5 +
        50.0 + 0.99);
}

void Sender::takeAndSend() {
    std::uint8_t packet[kSlotBytes + 1];
    const Slot& slot = ring_[readIndex_];
    const std::size_t length = static_cast<std::size_t>(slot.length);
    std::memcpy(packet, slot.data, length);
    readIndex_ = (readIndex_ + 1) % kRingSize;
    count_.fetch_sub(1);
    sendToDestinations(packet, length);
}

Sender::Turn Sender::sendTurn() {
    const std::int64_t ceiling = context().userSettings().getInt(I::RateLimit);
    if (ceiling <= 0) {
        if (limiterOn_) {
            context().logger().log(Info, "Rate limiter disabled");
            limiterOn_ = false;
        }
        if (count_.load() == 0)
            return Turn::Idle;
        takeAndSend();
        return Turn::Sent;
    }
    std::int64_t now = nowNanos();
    if (!limiterOn_) {
        context().logger().log(Info, "Enabling rate limiter: max {} bytes per second", ceiling);
        limiterOn_ = true;
        // Pacing starts now: a send time left from before (or never set) would
        // let a queue that does not run empty go out unpaced.
        nextSendNanos_ = now;
    }
    const std::int64_t queued = count_.load();
    if (queued > 0 && ring_[readIndex_].priority == TRP::Priority::Low) {
        std::int64_t bytes = 0;
        for (std::int64_t k = 0; k < queued; ++k)
            bytes += static_cast<std::int64_t>(ring_[(readIndex_ + k) % kRingSize].length);
        const UserSettings& s = context().userSettings();
        const std::int64_t allowed = allowedDelayMs(
            ceiling, s.getInt(I::Bitrate), s.getInt(I::FecRedundancyBlocks),
            context().internalSettings().getInt(InternalSettings::IntegerSetting::InputSampleRate));
        const std::int64_t newest = ring_[(readIndex_ + queued - 1) % kRingSize].enqueueNanos;
        const std::int64_t drain = bytes * 1000000000 / ceiling;
        if (newest + allowed * 1000000 < now + drain) {
            readIndex_ = (readIndex_ + 1) % kRingSize;
            count_.fetch_sub(1);
            ++dropped_;
            return Turn::Dropped;
        }
        if (dropped_ > 0) {
            context().logger().log(
                Info, "Bit rate exceeded - rate limiter dropped {} lower-priority packets",
                dropped_);
            dropped_ = 0;
        }
    }
    const std::int64_t wait = nextSendNanos_ - now;
    if (wait > 0) {
        if (wait > 100000000) {
            reportMessage(context(), 3, Critical, "Unexpected clock value (NTP sync?), offset {}",
                          wait);
            nextSendNanos_ = now;
            return Turn::ClockStep;
        }
        sleep_(wait);
        now = nowNanos();
    }
    if (count_.load() == 0)
        return Turn::Idle;
    const auto length = static_cast<std::int64_t>(ring_[readIndex_].length);
    takeAndSend();
    const std::int64_t base = count_.load() == 0 ? now : nextSendNanos_;
    nextSendNanos_ = base + length * 1000000000 / ceiling;
    return Turn::Sent;
}

void Sender::sendToDestinations(std::uint8_t* data, std::size_t length) {
    length = protector_->protect(data, length);
    if (length == 0)
        return;
    std::lock_guard lock(destinationMutex_);
    for (const Destination& d : destinations_)
        d.destination->send(data, length);
    const std::int64_t now = nowNanos();
    const std::int64_t ageMs = (now - lastSendNanos_) / 1000000;
    lastSendNanos_ = now;
    if (ageMs < 2001) {
        byteCount_ += static_cast<std::int64_t>(length) + 8;
    } else {
        byteCount_ = 0;
        windowStartNanos_ = now;
    }
}

void Sender::sendLoop() {
    while (running_) {
        if (!sendSemaphore_.wait(1) || !running_)
            return;
        sendTurn();
    }
}

void Sender::resetBitrateWindow() {
    std::lock_guard lock(destinationMutex_);
    byteCount_ = 0;
    windowStartNanos_ = lastSendNanos_ = nowNanos();
}

float Sender::averageBitrate() const {
    std::lock_guard lock(destinationMutex_);
    const std::int64_t ageMs = (nowNanos() - windowStartNanos_) / 1000000;
    if (ageMs < 2001 || byteCount_ == 0)
        return -1.0f;
    return static_cast<float>(static_cast<double>(byteCount_) * 1000.0 /
                              static_cast<double>(ageMs) * 8.0);
}

// --- Destinations ------------------------------------------------------------

std::int32_t Sender::queueCommand(std::int32_t type, std::int32_t id, const std::string& host,
                                  const std::string& port, const std::string& interfaceName,
                                  bool qos) {
    std::lock_guard lock(commandMutex_);
    Command& slot = commands_[commandWrite_];
    if (slot.id.load() != -1)
        return -1;
    if (type == 0)
        id = nextId_++;
    slot.host = host;
    slot.port = port;
    slot.interfaceName = interfaceName;
    slot.qos = qos;
    slot.type = type;
    slot.id.store(id); // hands the slot over
    commandWrite_ = (commandWrite_ + 1) % kCommandSlots;
    managerSemaphore_.post(1);
    return id;
}

std::int32_t Sender::addDestination(const std::string& host, const std::string& port,
                                    const std::string& interfaceName, bool qos) {
    if (!validPort(port)) {
        context().logger().log(
            Error, "Destination port {} refused: a port is a number from 1 to 65535", port);
        return -1;
    }
    const std::int32_t id = queueCommand(0, 0, host, port, interfaceName, qos);
    if (id == -1)
        context().logger().log(Error, "Destination buffer full, cannot add more destinations");
    return id;
}

bool Sender::removeDestination(std::int32_t id) {
    if (queueCommand(1, id, std::string(), std::string(), std::string(), false) == -1) {
        context().logger().log(Error, "Destination buffer full, cannot change more destinations");
        return false;
    }
    return true;
}

bool Sender::setDestinationQoSEnabled(std::int32_t id, bool enabled) {
    {
        std::lock_guard lock(destinationMutex_);
        for (const Destination& d : destinations_)
            if (d.id == id)
                return d.destination->setQoS(enabled);
    }
    {
        // A destination still waiting to be created takes the flag with it.
        std::lock_guard lock(commandMutex_);
        for (Command& c : commands_) {
            if (c.id.load() == id && c.type == 0) {
                c.qos = enabled;
                return true;
            }
        }
    }
    context().logger().log(Error, "Unknown destination {}", id);
    return false;
}

void Sender::clearDestinations() {
    std::lock_guard lock(destinationMutex_);
    destinations_.clear();
}

std::size_t Sender::destinationCount() const {
    std::lock_guard lock(destinationMutex_);
    return destinations_.size();
}

void Sender::managerTurn() {
    Command& slot = commands_[commandRead_];
    const std::int32_t id = slot.id.load();
    const std::size_t index = commandRead_;
    commandRead_ = (commandRead_ + 1) % kCommandSlots;
    if (id == -1)
        return;
    if (slot.type == 1) {
        std::lock_guard lock(destinationMutex_);
        bool found = false;
        for (auto it = destinations_.begin(); it != destinations_.end(); ++it) {
            if (it->id == id) {
                destinations_.erase(it);
                found = true;
                break;
            }
        }
        if (!found)
            context().logger().log(Error, "Attempted to erase non-existent destination {}", id);
        slot.id.store(-1);
        return;
    }
    // An add whose remove is already queued behind it is never created.
    const std::int32_t pending = managerSemaphore_.count();
    for (std::int32_t c = 1; c <= pending; ++c) {
        Command& later = commands_[(index + static_cast<std::size_t>(c)) % kCommandSlots];
        if (later.id.load() == id && later.type == 1) {
            later.id.store(-1);
            slot.id.store(-1);
            return;
        }
    }
    std::string host, port, interfaceName;
    bool qos = false;
    {
        std::lock_guard lock(commandMutex_);
        host = slot.host;
        port = slot.port;
        interfaceName = slot.interfaceName;
        qos = slot.qos;
    }
    context().logger().log(Info, "Adding {}:{} to destinations list with interface {}", host, port,
                           interfaceName);
    auto destination = std::make_shared<UdpDestination>(context());
    if (!destination->resolve(host, port)) {
        slot.id.store(-1);
        return;
    }
    destination->createSocket();
    destination->setSendBufferSize();
    destination->setQoS(qos);
    if (!interfaceName.empty())
        destination->bindToInterface(interfaceName);
    {
        std::lock_guard lock(destinationMutex_);
        destinations_.insert(destinations_.begin(), Destination{id, std::move(destination)});
    }
    slot.id.store(-1);
    // Destinations come up one a second.
    if (destinationPause_.count() > 0)
        pause_.waitFor(1, destinationPause_);
}

void Sender::runCommands() {
    while (managerSemaphore_.waitFor(1, std::chrono::milliseconds(0)))
        managerTurn();
}

void Sender::managerLoop() {
    while (running_) {
        if (!managerSemaphore_.wait(1) || !running_)
            return;
        managerTurn();
    }
}

} // namespace codec::Networking
