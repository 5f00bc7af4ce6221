#pragma once
// The base of the codec's encoder controller: it carries the shared context
// that every component of the controller reaches the codec's state through,
// and the key operations the host calls.

#include <string>

namespace codec {

class QuadrelContext;

class QuadrelController {
public:
    /// Keeps `context` (which outlives the controller) and seeds the process's
    /// standard pseudo-random generator with the current time in seconds.
    explicit QuadrelController(QuadrelContext& context);
    virtual ~QuadrelController() = default;
    QuadrelController(const QuadrelController&) = delete;
    QuadrelController& operator=(const QuadrelController&) = delete;

    QuadrelContext& context() const { return *context_; }

    /// Derives the stream key from a password and stores it as the new key
    /// (user string 2); returns its text, empty on failure. Host threads.
    std::string generateKeyFromPassword(const std::string& password);
    /// Whether the text decodes to exactly 16 bytes.
    bool checkProtectionKey(const std::string& key);
    /// Draws a random key and stores it as the new key; its text, empty on failure.
    std::string generateRandomKey();

private:
    QuadrelContext* context_;
};

} // namespace codec
