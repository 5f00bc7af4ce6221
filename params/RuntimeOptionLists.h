#pragma once
// The option lists the parameter set builds from the machine it runs on,
// before the definitions run: the CPU presets this processor supports, the
// sound cards, the network interfaces and the languages in the language
// folder. The definitions hand them to their enumerated parameters, which
// keep pointers into them, so the lists live as long as the parameter set.

#include "params/OptionLists.h"
#include "params/definitions/DefinitionRow.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Common;
class DefinitionContext;

struct RuntimeOptionLists {
    OptionList cpuPresets, latencyPresets, throughputPresets;
    OptionList inputDevices, input2Devices, mainInput;
    OptionList outputDevices, outputChoices;
    OptionList networkInterfaces;
    OptionList languages;
    /// The announced streams the main input may take (filled by the
    /// dependents pass from the stream announcement listener).
    OptionList aes67Streams;
    /// The sound-card layer's device list generation the device lists were
    /// built at.
    std::uint32_t devicesGeneration = 0;
    /// The first usable input and output device (-1 without one).
    std::int32_t defaultInput = -1;
    std::int32_t defaultOutput = -1;

    /// Builds every list: the CPU presets from the detected-CPU table, the
    /// devices from `inputs` and `outputs`, the interfaces of `instance` (none
    /// without one) and the language files of `languageFolder`.
    void build(Common* instance, const std::vector<DeviceDescription>& inputs,
               const std::vector<DeviceDescription>& outputs, const std::string& languageFolder);
    /// Rebuilds the device lists only.
    void buildDevices(const std::vector<DeviceDescription>& inputs,
                      const std::vector<DeviceDescription>& outputs);
    /// Gives the definitions the lists by option source.
    void handTo(DefinitionContext& context) const;
    /// The list of `source` (null for the row's own options).
    const OptionList* list(OptionSource source) const;
};

/// The sound cards as the sound-card layer describes them, in one direction.
/// An uninitialised or failing audio library gives none.
std::vector<DeviceDescription> describeSoundCards(bool input);

/// The ".qkl" files of `folder` (regular files only), sorted by name.
std::vector<std::string> languageFiles(const std::string& folder);
