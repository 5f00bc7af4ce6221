#pragma once
// The input/output definitions' hooks of one instance: everything goes to the
// process-wide hooks it wraps, except the codec's two answers, which come from
// the processing instance's own codec (an instance without one: no codec
// pages, no bit rate). Without a processing instance (the pass-through
// stand-in) the wrapped hooks answer.

#include "params/definitions/InputOutputDefinitions.h"

namespace codec {
class KorvanQuadrel;
}

class CodecIoHooks : public InputOutputHooks {
public:
    /// `inner` may be null (the defaults answer); `codec` may be null;
    /// `instance` tells whether a processing instance decides.
    CodecIoHooks(InputOutputHooks* inner, bool instance, codec::KorvanQuadrel* codec)
        : inner_(inner != nullptr ? inner : &defaults_), instance_(instance), codec_(codec) {}

    void restartAnnouncementListener(std::uint32_t address) override {
        inner_->restartAnnouncementListener(address);
    }
    void startAnnouncementListener() override { inner_->startAnnouncementListener(); }
    void stopAnnouncementListener() override { inner_->stopAnnouncementListener(); }
    void closeLivewireSocket() override { inner_->closeLivewireSocket(); }
    void closeMdnsSocket() override { inner_->closeMdnsSocket(); }
    void closeSapSocket() override { inner_->closeSapSocket(); }
    std::uint32_t announcedStreamGeneration() override { return inner_->announcedStreamGeneration(); }
    int copyAnnouncedStreams(DiscoveredStream* out, int max, std::uint32_t* generation) override {
        return inner_->copyAnnouncedStreams(out, max, generation);
    }
    int realtimePriorityMax() const override { return inner_->realtimePriorityMax(); }
    void copyExtraOffsetToInput2(double offset) override { inner_->copyExtraOffsetToInput2(offset); }

    bool hasCodec() const override { return instance_ ? codec_ != nullptr : inner_->hasCodec(); }
    int codecAverageBitrate() const override;

private:
    InputOutputHooks defaults_;
    InputOutputHooks* inner_;
    bool instance_;
    codec::KorvanQuadrel* codec_;
};
