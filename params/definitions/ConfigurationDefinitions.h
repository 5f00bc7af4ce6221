#pragma once
// The first definition builders: the root of the parameter tree, the
// overview page, and the configuration pages (application settings, the
// audio I/O skeleton, the scheduler and the remembered answers of warnings
// and questions).

#include "params/definitions/DefinitionContext.h"

#include <span>

/// What the configuration builders call outside the parameter tree. The
/// parameter set supplies the real operations; tests pass fakes.
class ConfigurationHooks {
public:
    virtual ~ConfigurationHooks() = default;
    /// Applies the stored zoom and compactness to the main window's size
    /// metrics (the window re-lays itself out when its scale changed).
    virtual void applyZoomAndSpacing(double zoom, double compactness) {
        (void)zoom, (void)compactness;
    }
    /// Recomputes the process-wide vector-path flag from the SSE2 target setting.
    virtual void applySse2Target(bool sse2Target);
    /// Defines the "CPU & Latency" page, spliced in after the audio I/O page.
    virtual void defineCpuAndLatency(DefinitionContext& context) { (void)context; }
};

/// The root, the overview page and its hidden settings (window geometry,
/// input waveform, start-up edges, active presets, zoom, compactness).
void defineRootAndOverview(DefinitionContext& context, ConfigurationHooks& hooks);

/// The configuration pages, the application settings and audio I/O page
/// skeletons, the CPU and latency page (through the hook), the scheduler page
/// and the remembered answers of warnings and questions.
void defineConfiguration(DefinitionContext& context, ConfigurationHooks& hooks);

/// The rows of each stretch, in tree order (for passes and tests that walk
/// the tree by position).
std::span<const DefinitionRow> rootAndOverviewRows();
std::span<const DefinitionRow> configurationPageRows();
std::span<const DefinitionRow> applicationSettingsRows();
std::span<const DefinitionRow> schedulerRows();
std::span<const DefinitionRow> scheduleEntryRows();
std::span<const DefinitionRow> warningHeaderRows();
std::span<const DefinitionRow> rememberedChoiceRows();

/// Schedule entries the scheduler page defines (the id table reserves 50).
inline constexpr int kScheduleEntryCount = 12;
