/*
 * Turns table rows into element specs and hands them to the target. Each way of defining an
 * element ends in defineResolved, which checks the row's condition, fills in the texts, settles
 * options and sizes, and then picks the default. The specs hold views of strings kept in the
 * context, so one element has to be finished before the next is begun. A processing settings block
 * is built only if a row asks for one and the caller gave none.
 */
#include "params/definitions/DefinitionContext.h"

#include "engine/settings/ProcessingSettings.h"
#include "params/definitions/ConfigurationDefaults.h"

#include <cstdio>

DefinitionContext::DefinitionContext(DefinitionTarget& target, std::int32_t& counter,
                                     const ConfigurationDefaults& defaults,
                                     const ProcessingSettings* processing)
    : flags(currentStartupFlags()), target_(target), counter_(counter), defaults_(defaults),
      processing_(processing) {}

// Defined here, where ProcessingSettings is a complete type, because the owned block is deleted
// through its unique_ptr.
DefinitionContext::~DefinitionContext() = default;

const ProcessingSettings& DefinitionContext::processing() const {
    if (processing_ == nullptr) {
        // The defaults a fresh processing instance starts from.
        ownProcessing_ = std::make_unique<ProcessingSettings>();
        // Fills the block before the pointer is published, so later calls return the same finished
        // settings.
        ownProcessing_->applyDefaults();
        processing_ = ownProcessing_.get();
    }
    return *processing_;
}

bool DefinitionContext::allows(RowCondition condition) const {
    switch (condition) {
    case RowCondition::Always:
        return true;
    case RowCondition::LowLatency:
        return flags.lowLatency;
    case RowCondition::Scheduler:
        return flags.scheduler;
    case RowCondition::NotHvd:
        return !flags.hvd;
    case RowCondition::MicrophoneChain:
        return flags.microphoneChain;
    }
    // Reached only by a value outside the enumeration, whose row is then created.
    return true;
}

std::string DefinitionContext::format(const char* pattern, int index) const {
    if (pattern == nullptr)
        return {};
    // Without an index the pattern is returned untouched, so a name such as "Gain|%d dB" keeps its
    // format for the value. With an index, "%%s" comes out as "%s", ready for the value later.
    if (index < 0)
        return pattern;
    char text[256];
    // Longer results are cut to 255 characters and the terminator.
    std::snprintf(text, sizeof text, pattern, index);
    return text;
}

bool DefinitionContext::define(const DefinitionRow& row, int index, std::int32_t idOffset) {
    return defineResolved(row, index, idOffset, nullptr, {});
}

bool DefinitionContext::defineWithDefault(const DefinitionRow& row, double number,
                                          std::string_view text, int index, std::int32_t idOffset) {
    return defineResolved(row, index, idOffset, &number, text);
}

void DefinitionContext::defineAll(std::span<const DefinitionRow> rows) {
    for (const DefinitionRow& row : rows)
        define(row);
}

bool DefinitionContext::defineResolved(const DefinitionRow& row, int index, std::int32_t idOffset,
                                       const double* number, std::string_view text) {
    // Leaves before the target is called, so a skipped row takes no position in the order count.
    if (!allows(row.condition))
        return false;

    ElementSpec spec;
    spec.row = &row;
    // An id of -1 means none and ignores the offset: row id 100 with offset 3 gives 103, but -1
    // stays -1.
    spec.id = row.id < 0 ? -1 : row.id + idOffset;
    identifier_ = format(row.identifier, index);
    spec.identifier = identifier_;
    spec.keepShortCode = row.shortCode == nullptr;
    shortCode_ = format(row.shortCode, index);
    spec.shortCode = shortCode_;
    key_ = format(row.key, index);
    spec.key = key_;
    spec.nameCount = nameCount(row);
    for (int i = 0; i < spec.nameCount; ++i) {
        names_[i] = format(row.names[i], (row.flags & kIndexedNames) ? index : -1);
        spec.names[i] = names_[i];
    }
    // Pages, headers, markers, displays and buttons have no settings entry.
    spec.section = isValueKind(row.kind) ? section_ : nullptr;
    spec.flags = row.flags;
    spec.options = row.options;
    // A run-time list replaces the row's own options even when it is empty.
    if (row.optionSource != OptionSource::Row)
        spec.options = optionLists[static_cast<std::size_t>(row.optionSource)];
    if ((row.flags & kAvailableWhenHosted) && !defaults_.windowHostsInterface)
        spec.flags |= kNotAvailable;
    // Later tests win: an explicit row width beats the 50 percent flag, and the level rule beats
    // both. During the first build the user level is -1, so that rule does not apply.
    spec.widthPercent = (row.flags & kWidth50) ? 50 : 100;
    if (row.width > 0)
        spec.widthPercent = row.width;
    else if (row.width == kNoBoxWidth)
        spec.widthPercent = 0;
    if ((row.flags & kWidth50AboveLevel3) && userLevel > 3)
        spec.widthPercent = 50;
    if (row.height > 0)
        spec.heightPercent = row.height;

    const DefaultRef& ref = row.defaultRef;
    // A default passed by the caller bypasses the row's sources entirely, the curve included.
    if (number != nullptr) {
        spec.defaultNumber = *number;
        spec.defaultText = text;
    } else {
        // Starts from the literals, then each source present overwrites the one before. A record
        // without an initial value falls back to the literal, not to a number read earlier, and an
        // application word outside the array leaves the number as it is.
        spec.defaultNumber = ref.literal;
        spec.defaultText = ref.literalText;
        if (ref.number != nullptr)
            spec.defaultNumber = defaults_.*ref.number;
        if (ref.text != nullptr)
            spec.defaultText = defaults_.*ref.text;
        if (ref.processing != nullptr)
            spec.defaultNumber = ref.processing(processing());
        if (ref.record)
            spec.defaultNumber = ref.record.initial(processing()).value_or(ref.literal);
        if (ref.curve != nullptr)
            spec.defaultCurve = &ref.curve(processing());
        if (ref.appWord >= 0 && ref.appWord < static_cast<int>(defaults_.appBlockWords.size()))
            spec.defaultNumber = defaults_.appBlockWords[ref.appWord];
    }

    // Applied last, so overrides also beat a default passed by the caller. The lookup uses the id
    // after the offset, which lets each element of an indexed series have its own value.
    if (numberOverrides != nullptr) {
        auto it = numberOverrides->find(spec.id);
        if (it != numberOverrides->end())
            spec.defaultNumber = it->second;
    }
    if (textOverrides != nullptr) {
        auto it = textOverrides->find(spec.id);
        if (it != textOverrides->end())
            spec.defaultText = it->second;
    }

    target_.addElement(spec, counter_);
    return true;
}
