#pragma once
// The state one run of the definition builders shares: the order counter,
// the current settings section, the user level, the feature flags and the
// element target. Builders walk their rows through it.

#include "params/definitions/DefinitionRow.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

/// Shared by all definition builders of one parameter set, in sequence. Not
/// thread-safe: the set is built on one thread.
class DefinitionContext {
public:
    /// `counter` is the order counter (0 before the first builder).
    /// `processing` gives the processing defaults: the instance's staged
    /// settings; without it a freshly built settings block is made on first use.
    DefinitionContext(DefinitionTarget& target, std::int32_t& counter,
                      const ConfigurationDefaults& defaults,
                      const ProcessingSettings* processing = nullptr);
    ~DefinitionContext();

    /// Copies a template into the current section; every element defined
    /// afterwards stores its settings under it.
    void selectSection(const SectionTemplate& section) { section_ = &section; }
    const SectionTemplate* section() const { return section_; }

    /// Whether rows with `condition` are created in this run.
    bool allows(RowCondition condition) const;

    /// Defines one element. With `index` >= 0 the key, short code and names
    /// are printf formats filled with it (names only with kIndexedNames) and
    /// `idOffset` is added to the id.
    /// Returns false when the row's condition leaves it out.
    bool define(const DefinitionRow& row, int index = -1, std::int32_t idOffset = 0);
    /// Defines one element with its default given here instead of by the row.
    bool defineWithDefault(const DefinitionRow& row, double number, std::string_view text,
                           int index = -1, std::int32_t idOffset = 0);
    /// Defines every row of a table in order.
    void defineAll(std::span<const DefinitionRow> rows);

    /// The order counter's current value (the number of elements listed).
    std::int32_t counter() const { return counter_; }
    DefinitionTarget& target() { return target_; }
    const ConfigurationDefaults& defaults() const { return defaults_; }
    /// The processing settings whose fields are the processing factory defaults.
    const ProcessingSettings& processing() const;

    /// The operator's user level while the set is built (-1 during the first build).
    std::int32_t userLevel = -1;
    /// Feature flags the run follows (taken at construction).
    StartupFlags flags;
    /// The option lists the parameter set built at run time, by source.
    std::array<OptionRows, static_cast<std::size_t>(OptionSource::Count)> optionLists{};
    /// Defaults the processing instance holds that differ from the rows'
    /// start values, by id (may be null).
    const std::map<std::int32_t, double>* numberOverrides = nullptr;
    const std::map<std::int32_t, std::string>* textOverrides = nullptr;

private:
    bool defineResolved(const DefinitionRow& row, int index, std::int32_t idOffset,
                        const double* number, std::string_view text);
    std::string format(const char* pattern, int index) const;

    DefinitionTarget& target_;
    std::int32_t& counter_;
    const ConfigurationDefaults& defaults_;
    mutable const ProcessingSettings* processing_;
    mutable std::unique_ptr<ProcessingSettings> ownProcessing_;
    const SectionTemplate* section_ = nullptr;
    // Text storage for the element being defined.
    std::string identifier_, key_, shortCode_;
    std::array<std::string, 4> names_;
};
