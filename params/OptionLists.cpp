/*
 * Builds the option lists offered for CPU presets, sound cards, the main input, network interfaces
 * and languages. OptionList keeps the texts in a deque and the rows in a vector whose entries
 * point into that deque, so a row lasts as long as its list is neither cleared nor destroyed. Each
 * build function clears its output first and refills it in display order. The device list comes
 * before the main input list, which copies the finished device rows behind its own entries.
 */
#include "params/OptionLists.h"

#include "params/BuiltinLanguages.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

constexpr const char* kGroupNames[16] = {
    "DirectSound", "ASIO", "SoundManager", "CoreAudio", "OSS", "ALSA", "AL", "BeOS",
    "Kernel Streaming", "Jack", "WASAPI", "AudioScience", "LiveWire", "VLC", "MME", "Unknown device type",
};

// Removes blanks from the end; a text made of blanks alone comes back empty.
std::string stripTrailingBlanksOf(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

// Ends the life of the texts too, so pointers taken earlier from data(), key or label must not be
// used afterwards. Anything that holds them needs the new rows once the list is refilled.
void OptionList::clear() {
    rows_.clear();
    texts_.clear();
}

OptionEntry OptionList::make(std::int32_t value, const std::string& key, const std::string& label,
                             std::int32_t level, std::int32_t selectable) {
    // A deque leaves its existing strings in place when it grows at the end, so the c_str()
    // pointers in earlier rows stay valid. In a vector the strings would move, and short texts
    // stored inside the string object would move with them.
    const std::string& k = texts_.emplace_back(key);
    const std::string& l = texts_.emplace_back(label);
    return OptionEntry(value, k.c_str(), l.c_str(), level, selectable);
}

void OptionList::add(std::int32_t value, const std::string& key, const std::string& label, std::int32_t level,
                     std::int32_t selectable) {
    rows_.push_back(make(value, key, label, level, selectable));
}

void OptionList::insert(std::size_t at, std::int32_t value, const std::string& key, const std::string& label,
                        std::int32_t level, std::int32_t selectable) {
    // `at` must be at most count(). Only the rows shift; the new texts go to the end of the deque,
    // so text order and row order can differ.
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), make(value, key, label, level, selectable));
}

void OptionList::append(const OptionList& other) {
    // `other` must be a different list, because add() grows rows_ while the loop walks
    // other.rows_. The texts are copied into this list, so `other` may be cleared or rebuilt
    // later.
    for (const OptionEntry& row : other.rows_)
        add(row.value, row.key, row.label, row.level, row.selectable);
}

// Sorts the available presets into three lists under the same value p, so a choice means the same
// preset in whichever list it was made. The four text tables are indexed by p and must keep the
// same order.
void buildCpuPresetLists(const std::array<CpuPresetInfo, 16>& presets, OptionList& all, OptionList& latency,
                         OptionList& throughput) {
    static const char* const kKeys[16] = {
        "User defined",          "1 core",               "1 core Hyperthreading", "2 core Hyperthreading",
        "3 core Hyperthreading", "4 core Hyperthreading", "2 cores latency",       "4 cores latency",
        "12 cores latency",      "1 core ht performance", "2 cores performance",   "3 cores performance",
        "4 cores performance",   "5 cores performance",  "6 cores performance",   "7 cores performance"};
    static const char* const kLabels[16] = {
        "User defined",
        "1 processing core",
        "1 Hyperthreaded processing core, optimized for latency",
        "2 Hyperthreaded processing cores, optimized for latency",
        "3 Hyperthreaded processing cores, optimized for latency",
        "4 Hyperthreaded processing cores, optimized for latency",
        "2 Processing cores, optimized for latency",
        "4 Processing cores, optimized for latency",
        "6 Processing cores, optimized for latency",
        "1 Hyperthreaded processing core, optimized for throughput",
        "2 Processing cores, optimized for throughput",
        "3 processing cores, optimized for throughput",
        "4 processing cores, optimized for throughput",
        "5 processing cores, optimized for throughput",
        "6 processing cores, optimized for throughput",
        "7 processing cores, optimized for throughput"};
    static const char* const kOptionKeys[16] = {"", "1", "1 SMT", "2 SMT", "3 SMT", "4 SMT", "2", "4", "6",
                                                "1 SMT", "2", "3", "4", "5", "6", "7"};
    static const char* const kOptionLabels[16] = {
        "", "1 Core - single thread (no optimization)", "1 Physical core - 2 threads", "2 Cores - 4 threads",
        "3 Cores - 6 threads", "4 Cores - 8 threads", "2 Cores - 2 threads", "4 Cores - 4 threads",
        "6 Cores - 6 threads", "1 Physical core - 2 threads", "2 Cores - 2 threads", "3 Cores - 3 threads",
        "4 Cores - 4 threads", "5 Cores - 5 threads", "6 Cores - 6 threads", "7 Cores - 7 threads"};
    all.clear();
    latency.clear();
    throughput.clear();
    for (int p = 0; p < 16; ++p) {
        if (!presets[static_cast<std::size_t>(p)].available)
            continue;
        // Preset 0 takes no suffix, even when its matchesCoreCount flag is set.
        const std::string suffix =
            p != 0 && presets[static_cast<std::size_t>(p)].matchesCoreCount ? " (shared with I/O)" : "";
        all.add(p, kKeys[p], kLabels[p] + suffix);
        // Presets 1 to 8 go to the latency list, 1 and 9 to 15 to the throughput list. Preset 1 is
        // in both and preset 0 in neither; preset 9, for example, appears in the full list and the
        // throughput list.
        if (p >= 1 && p <= 8)
            latency.add(p, kOptionKeys[p], kOptionLabels[p] + suffix);
        if (p == 1 || p >= 9)
            throughput.add(p, kOptionKeys[p], kOptionLabels[p] + suffix);
    }
}

// The result indexes kGroupNames and also sets the display order of the groups. Type 2 is placed
// at 14, near the end, out of numeric order; a number without a case, such as 6, falls into group
// 15.
int deviceGroupOf(int hostType) {
    switch (hostType) {
    case 1: return 0;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 7: return 4;
    case 8: return 5;
    case 9: return 6;
    case 10: return 7;
    case 11: return 8;
    case 12: return 9;
    case 13: return 10;
    case 14: return 11;
    case 2: return 14;
    default: return 15;
    }
}

// Inserts the usable devices one at a time into a list that is kept grouped and sorted throughout,
// so no final sort is needed. The caller's order matters for the default device and for equal
// labels.
void buildDeviceList(const std::vector<DeviceDescription>& devices, const char* cutText, OptionList& list,
                     std::int32_t& defaultDevice) {
    list.clear();
    list.reserve(devices.size() + 15);
    defaultDevice = -1;
    bool hifiberry = false;
    bool first = true;
    // start[g] is the row where group g's header stands or would be inserted. It has to be kept up
    // to date for groups that have no devices yet as well.
    std::array<std::size_t, 16> start{};
    std::array<bool, 16> hasHeader{};
    for (const DeviceDescription& d : devices) {
        if (!d.usable)
            continue;
        std::string text = d.nameWithInterface;
        // Taken before the cut below, so the label keeps the full text while the key may be
        // shortened.
        const std::string label = d.display.empty() ? text : d.display;
        if (first) {
            const std::size_t at = text.find(cutText);
            // The cut applies when the marker begins within the first 32 characters; otherwise the
            // key stays whole.
            if (at != std::string::npos && at < 32)
                text.resize(at);
            defaultDevice = d.index;
        }
        // The first match replaces the first-device default, and the flag keeps later matches from
        // replacing it again. The comparison is case-sensitive and uses the text after the cut.
        if (!hifiberry && text.find("hifiberry") != std::string::npos) {
            defaultDevice = d.index;
            hifiberry = true;
        }
        first = false;
        const int g = deviceGroupOf(d.hostType);
        const bool inserted = !hasHeader[static_cast<std::size_t>(g)];
        if (inserted) {
            // A header has the value g - 1000, so group 1 gets -999, which keeps it apart from
            // device indexes of zero and up. It is level 1 and not selectable.
            list.insert(start[static_cast<std::size_t>(g)], g - 1000, kGroupNames[g], kGroupNames[g], 1, 0);
            hasHeader[static_cast<std::size_t>(g)] = true;
        }
        // Later groups move down by two rows when a header came with the device, otherwise by one.
        // With a first device in group 3, start[4] goes from 0 to 2; a second one makes it 3.
        for (int later = g + 1; later < 16; ++later)
            start[static_cast<std::size_t>(later)] += inserted ? 2 : 1;
        // After the header, before the first entry of the group whose label is greater.
        const std::size_t end = g >= 14 ? static_cast<std::size_t>(list.count()) : start[static_cast<std::size_t>(g + 1)] - 1;
        std::size_t at = start[static_cast<std::size_t>(g)] + 1;
        // Equal labels are stepped over, so such devices keep the order in which they came. The
        // comparison covers the first 127 characters.
        while (at < end && std::strncmp(list[at].label, label.c_str(), 127) <= 0)
            ++at;
        list.insert(at, d.index, stripTrailingBlanksOf(text), label);
    }
    // The placeholder's value -1 equals the default device reported when no device is usable.
    if (list.count() == 0)
        list.add(-1, "No sound cards found", "No sound cards found");
}

void buildMainInputList(const OptionList& devices, OptionList& list) {
    list.clear();
    list.reserve(static_cast<std::size_t>(devices.count()) + 4);
    // Unlike the device group headers, this level 1 row can be selected. The values from -300000
    // to -299997 lie well below the header values and the -1 placeholder, so the appended rows do
    // not collide with them.
    list.add(-300000, "AES67", "AES67 (AoIP)", 1);
    list.add(-299999, "AES67 Generic", "Generic AES67 (set sample rate manually)");
    list.add(-299998, "AES67 LiveWire", "LiveWire+ AES67 (239.192.*.*)");
    list.add(-299997, "AES67 Dante", "Dante AES67 (239.69.*.*, set sample rate manually)");
    list.append(devices);
}

void buildNetworkInterfaceList(const std::vector<std::pair<std::string, std::string>>& nameAndIpv4,
                               OptionList& list) {
    list.clear();
    list.add(0, "Automatic", "Automatic");
    for (const auto& [name, ipv4] : nameAndIpv4) {
        in_addr address{};
        // Interfaces with no address, or with a text inet_pton does not accept as IPv4, are left
        // out.
        if (ipv4.empty() || inet_pton(AF_INET, ipv4.c_str(), &address) != 1)
            continue;
        // ntohl puts the first octet in the top byte. The value is signed, so an address whose
        // first octet is 128 or more is listed under a negative number.
        list.add(static_cast<std::int32_t>(ntohl(address.s_addr)), name, name);
    }
}

void buildLanguageList(const std::vector<std::string>& files, OptionList& list) {
    list.clear();
    list.add(0, "Standard (English)", "Standard (English)");
    // Numbers run on from the built-in languages into the files, and skipped files use none up. A
    // file language's number therefore depends on the files present, while its key does not.
    std::int32_t value = 1;
    for (const BuiltinLanguage& language : builtinLanguages()) {
        const std::string name(builtinLanguageName(language));
        list.add(value++, name, name);
    }
    // A file of a built-in language's name is never read (the built-in text
    // is), so it is not offered twice.
    for (const std::string& file : files) {
        if (findBuiltinLanguage(file) != nullptr)
            continue;
        std::string name = file.substr(0, 127);
        // Drops the last four characters, the file extension; a name of four characters or fewer
        // is kept whole so that it cannot become empty.
        if (name.size() >= 5)
            name.resize(name.size() - 4);
        list.add(value++, name, name);
    }
}
