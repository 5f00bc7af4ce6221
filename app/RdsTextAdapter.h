#pragma once
// The RDS display's view of the encoder: the PS and RadioText frames last
// put on air and the clock group's text, as PRds reads them.
//
// Threads: any (the display's); reads the builders' published texts, which
// the chain thread writes under their sequence counts.

#include "params/DisplaySources.h"

#include <cstdint>

class RDS;

class RdsTextAdapter : public RdsTextSource {
public:
    /// `rds` may be null (no texts) and must outlive the adapter.
    explicit RdsTextAdapter(RDS* rds) : rds_(rds) {}

    /// Source 0 the PS, 1 the RadioText, 2 the clock text.
    bool takeTextChanged(int source) override;
    std::int32_t updateCounter() const override;
    /// 0 once the source has put a text on air, -1 before.
    std::int32_t currentIndex(int source) const override;
    std::int32_t fallbackNumber(int) const override { return 0; }
    bool longTexts(int source) const override { return source == 1; }
    /// The source's shown text (the RadioText without its carriage-return fill).
    const char* listEntry(int source, std::int32_t index) const override;
    const char* fallbackText(bool longText, std::int32_t n) const override;
    /// The clock group's text.
    const char* plainText() const override;

private:
    RDS* rds_;
    mutable char texts_[3][129] = {};
};
