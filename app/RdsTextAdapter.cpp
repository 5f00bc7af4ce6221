/*
 * Answers a display's questions about the three RDS texts from the encoder's published state, with
 * slotOf turning a source number into the encoder's slot. Queries that need the encoder first
 * check that it and its group scheduler exist, and otherwise give false, -1 or an empty text.
 */
#include "app/RdsTextAdapter.h"

#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"

namespace {

/// The slot behind a display source.
RdsSlot slotOf(int source) {
    return source == 0 ? RdsSlot::Ps : source == 1 ? RdsSlot::RadioText : RdsSlot::ClockTime;
}

} // namespace

bool RdsTextAdapter::takeTextChanged(int source) {
    if (rds_ == nullptr || rds_->data == nullptr || source < 0 || source > 2)
        return false;
    // The exchange reads and clears the flag in one step, so a change is reported once and one
    // raised meanwhile is not lost.
    return rds_->data->encoder(slotOf(source)).shownChanged.exchange(false);
}

std::int32_t RdsTextAdapter::updateCounter() const {
    if (rds_ == nullptr || rds_->data == nullptr)
        return -1;
    std::uint32_t sum = 0;
    for (int s = 0; s < 3; ++s)
        sum += rds_->data->encoder(slotOf(s)).shownSerial();
    // Clearing the top bit keeps the sum at 0 or above, so -1 can only mean that there is no
    // encoder.
    return static_cast<std::int32_t>(sum & 0x7FFFFFFF);
}

std::int32_t RdsTextAdapter::currentIndex(int source) const {
    if (rds_ == nullptr || rds_->data == nullptr || source < 0 || source > 2)
        return -1;
    return rds_->data->encoder(slotOf(source)).shownSerial() > 0 ? 0 : -1;
}

const char* RdsTextAdapter::listEntry(int source, std::int32_t) const {
    if (source < 0 || source > 2)
        return "";
    // The caller gets a pointer into this source's own buffer, which the next call for the same
    // source overwrites.
    char* out = texts_[source];
    out[0] = '\0';
    if (rds_ == nullptr || rds_->data == nullptr)
        return out;
    rds_->data->encoder(slotOf(source)).copyShownText(out, sizeof texts_[source]);
    // The RadioText's fill after its end is not part of the text.
    for (char* c = out; *c != '\0'; ++c) {
        if (*c == '\r') {
            *c = '\0';
            break;
        }
    }
    return out;
}

const char* RdsTextAdapter::fallbackText(bool longText, std::int32_t n) const {
    // The built-in names; the programme-service table's first entry.
    return !longText && n == 1 ? " KORVAN " : "";
}

const char* RdsTextAdapter::plainText() const { return listEntry(2, 0); }
