#pragma once
// A chain that leaves every block unchanged: what a framework runs until the
// processing chain exists, and the reference chain of the framework's tests
// and benchmark.

#include "engine/FrameworkChain.h"

class PassThroughChain : public FrameworkChain {
public:
    /// The order point every block passes at the end of its main stage, so
    /// that the output stages of consecutive blocks keep block order.
    static constexpr int kLastOrderPoint = 35;

    explicit PassThroughChain(int orderSlots = OrderSlots::kMaxSlots)
        : FrameworkChain(orderSlots) {}

    void prepareThread(int, OverlapFrame&, int) override {}
    void processInput(int, float*, const char*&) override {}
    void process(int thread, float*, float*, float*, bool& aWritten, float*, bool& bWritten,
                 const char*&) override {
        aWritten = false;
        bWritten = false;
        orders.passOrderPoint(thread, kLastOrderPoint);
    }
};
