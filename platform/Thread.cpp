/*
 * Wraps a pthread so that a body, name and priority travel to the new thread in one heap record.
 * The starting thread alone reads and writes the handle and the started flag; the new thread
 * touches only its record. Priority can also pass from one running thread to another: the giver
 * calls priorityToHandOn, the receiver takeHandedOnPriority.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace platform {

namespace {
struct StartRecord {
    std::string name;
    std::function<void()> body;
    int priority;
};
} // namespace

// Blocks until the body has ended, unless the thread was detached or never started.
Thread::~Thread() { join(); }

void* Thread::entry(void* arg) {
    // Takes ownership, so the record is freed once the body returns.
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(arg));
    // Linux allows 16 bytes with the ending NUL; a longer name would be refused outright, not cut.
    pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());
    if (record->priority != 0) {
        setCurrentPriority(record->priority);
    }
    record->body();
    return nullptr;
}

bool Thread::start(const std::string& name, std::function<void()> body, std::size_t stackSize,
                   int priority) {
    if (started_) {
        return false;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0) {
        pthread_attr_setstacksize(&attr, stackSize);
    }
    auto* record = new StartRecord{name, std::move(body), priority};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &Thread::entry, record);
    pthread_attr_destroy(&attr);
    // No thread took over the record, so it is freed here.
    if (rc != 0) {
        delete record;
        return false;
    }
    handle_ = static_cast<unsigned long>(thread);
    started_ = true;
    return true;
}

void Thread::join() {
    if (started_) {
        pthread_join(static_cast<pthread_t>(handle_), nullptr);
        started_ = false;
    }
}

void Thread::detach() {
    if (started_) {
        pthread_detach(static_cast<pthread_t>(handle_));
        started_ = false;
    }
}

bool Thread::setCurrentPriority(int priority) {
    int policy = SCHED_OTHER;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    param.sched_priority = priority;
    // SCHED_OTHER threads accept only priority 0 on Linux; the caller ignores
    // the refusal, as asked for ordinary (non real-time) threads.
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

int Thread::priorityToHandOn(unsigned long to) {
    int policy = 0;
    sched_param param{};
    const int rc = pthread_getschedparam(pthread_self(), &policy, &param);
    if (rc != 0) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) {
            std::fprintf(stderr, "Prio copy from thread %lu to %lu failed with code %d\n",
                         static_cast<unsigned long>(pthread_self()), to, rc);
        }
        return 0;
    }
    return param.sched_priority >= 1 && param.sched_priority <= 4 ? param.sched_priority : 0;
}

void Thread::takeHandedOnPriority(int handedOn, int& own) {
    // Reads the priority back rather than assuming success: if 2 is handed on and refused, `own`
    // stays 0 and the next call tries again.
    if (handedOn != 0 && handedOn != own) {
        setCurrentPriority(handedOn);
        own = currentPriority();
    }
}

int Thread::currentPriority() {
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return param.sched_priority;
}

int Thread::currentSystemId() { return static_cast<int>(gettid()); }

bool Thread::onOneProcessorWith(int systemId) {
    // To sched_getaffinity an id of 0 means the calling thread, which would be compared with
    // itself.
    if (systemId <= 0) {
        return false;
    }
    cpu_set_t mine, theirs;
    CPU_ZERO(&mine);
    CPU_ZERO(&theirs);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0 ||
        sched_getaffinity(static_cast<pid_t>(systemId), sizeof theirs, &theirs) != 0) {
        return false;
    }
    // The union has one member only when both sets are the same single processor: {3} and {3} give
    // 1, {2} and {3} give 2.
    CPU_OR(&mine, &mine, &theirs);
    return CPU_COUNT(&mine) == 1;
}

int Thread::processorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace platform
