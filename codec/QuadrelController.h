#pragma once
// The base of the codec's encoder controller: it carries the shared context
// that every component of the controller reaches the codec's state through.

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

private:
    QuadrelContext* context_;
};

} // namespace codec
