/*
 * Collects the option lists that depend on the machine the program runs on: CPU presets, sound
 * devices, network interfaces and language files. build fills them from the detected state and the
 * given device descriptions, and buildDevices redoes the device part alone. handTo then passes the
 * rows to the definition context, so it has to come after build. The two free functions at the end
 * gather raw device descriptions and language file names.
 */
#include "params/RuntimeOptionLists.h"

#include "audio_io/PortAudioHost.h"
#include "audio_io/PortAudioStream.h"
#include "engine/Common.h"
#include "params/definitions/DefinitionContext.h"
#include "platform/CpuDetection.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

void RuntimeOptionLists::build(Common* instance, const std::vector<DeviceDescription>& inputs,
                               const std::vector<DeviceDescription>& outputs,
                               const std::string& languageFolder) {
    std::array<CpuPresetInfo, 16> presets{};
    for (std::size_t p = 0; p < presets.size(); ++p) {
        presets[p].available = detectedCpuTable[p].available != 0;
        presets[p].matchesCoreCount = detectedCpuTable[p].matchesCoreCount != 0;
    }
    buildCpuPresetLists(presets, cpuPresets, latencyPresets, throughputPresets);

    buildDevices(inputs, outputs);
    devicesGeneration = deviceListGeneration().load(std::memory_order_acquire);

    std::vector<std::pair<std::string, std::string>> interfaces;
    // Without an instance the count is 0, and the interface list is built from no interfaces.
    const std::int32_t count = instance != nullptr ? instance->getNetworkInterfaceCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const codec::NetworkInterfaceInfo info = instance->getNetworkInterfaceInfo(i);
        interfaces.emplace_back(info.name, info.ipv4);
    }
    buildNetworkInterfaceList(interfaces, networkInterfaces);

    buildLanguageList(languageFiles(languageFolder), languages);
}

void RuntimeOptionLists::buildDevices(const std::vector<DeviceDescription>& inputs,
                                      const std::vector<DeviceDescription>& outputs) {
    // The raw input list comes first because the second-input and main-input lists are both
    // derived from it. The lists that are appended to are cleared beforehand; otherwise a repeated
    // call would add the devices again.
    buildDeviceList(inputs, " - Input", inputDevices, defaultInput);
    input2Devices.clear();
    input2Devices.append(inputDevices);
    buildMainInputList(inputDevices, mainInput);
    buildDeviceList(outputs, " - Output", outputDevices, defaultOutput);
    outputChoices.clear();
    outputChoices.append(outputDevices);
}

// Both output sources share one list. Row and Count have no list here and give null, which handTo
// relies on.
const OptionList* RuntimeOptionLists::list(OptionSource source) const {
    switch (source) {
    case OptionSource::Languages:
        return &languages;
    case OptionSource::InputDevices:
        return &mainInput;
    case OptionSource::Input2Devices:
        return &input2Devices;
    case OptionSource::NormalOutputDevices:
    case OptionSource::OutputDevices:
        return &outputChoices;
    case OptionSource::NetworkInterfaces:
        return &networkInterfaces;
    case OptionSource::CpuPresets:
        return &cpuPresets;
    case OptionSource::ThroughputCores:
        return &throughputPresets;
    case OptionSource::LatencyCores:
        return &latencyPresets;
    case OptionSource::Aes67Streams: // empty until the dependents pass fills it
        return &aes67Streams;
    case OptionSource::Row:
    case OptionSource::Count:
        break;
    }
    return nullptr;
}

void RuntimeOptionLists::handTo(DefinitionContext& context) const {
    // The context's array is indexed by the numeric value of OptionSource. Slots without a list
    // here keep what they held.
    for (std::size_t s = 0; s < context.optionLists.size(); ++s)
        if (const OptionList* l = list(static_cast<OptionSource>(s)))
            context.optionLists[s] = l->rows();
}

std::vector<DeviceDescription> describeSoundCards(bool input) {
    std::vector<DeviceDescription> devices;
    PortAudioHost& host = portAudioHost();
    const int n = host.getDeviceCount();
    // Unusable devices are kept and only flagged, so an entry's position equals its PortAudio
    // device index. A count of zero or below gives an empty result.
    for (int d = 0; d < n; ++d) {
        PortAudioDeviceTexts texts;
        DeviceDescription desc;
        desc.index = d;
        // Has to run before the names are copied, since it fills the texts they come from.
        desc.usable = describePortAudioDevice(input, d, texts);
        const PaDeviceInfo* info = host.getDeviceInfo(d);
        const PaHostApiInfo* api = info != nullptr ? host.getHostApiInfo(info->hostApi) : nullptr;
        // −1 stands for an unknown host interface, when either the device or its host API has no
        // information.
        desc.hostType = api != nullptr ? static_cast<std::int32_t>(api->type) : -1;
        desc.nameWithInterface = texts.hostName;
        desc.display = texts.displayName;
        devices.push_back(std::move(desc));
    }
    return devices;
}

std::vector<std::string> languageFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (folder.empty())
        return files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // At least one character must precede the extension: "a.qkl" passes, ".qkl" alone does
        // not. The comparison is case-sensitive, so "A.QKL" is skipped.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".qkl") != 0)
            continue;
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file counts, while a folder with a
        // matching name does not. An entry that cannot be examined is left out.
        if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(name);
    }
    closedir(dir);
    // readdir gives no defined order; sorting by byte value keeps the list stable between runs,
    // with capitals before small letters.
    std::sort(files.begin(), files.end());
    return files;
}
