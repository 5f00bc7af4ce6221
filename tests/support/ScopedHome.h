#pragma once
// HOME pointed at a folder of the test's for as long as the object lives, so
// an instance built meanwhile keeps its files there; the old value comes back
// at the end.

#include <cstdlib>
#include <string>

namespace testsupport {

class ScopedHome {
public:
    explicit ScopedHome(const std::string& home) {
        const char* old = std::getenv("HOME");
        hadHome_ = old != nullptr;
        if (hadHome_)
            previous_ = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (hadHome_)
            setenv("HOME", previous_.c_str(), 1);
        else
            unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    bool hadHome_ = false;
    std::string previous_;
};

} // namespace testsupport
