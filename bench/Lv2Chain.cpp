/*
 * Runs a stereo programme through a chain of four LV2 plugins and measures the CPU time this
 * takes. The constructor loads the installed plugins, sets their control ports and activates them
 * in chain order, stopping at the first failure and leaving its text in `error`. `run` then feeds
 * the programme through in blocks, wrapping at its end, and keeps the output peak. Without the
 * host library a stub with the same interface reports an error and a time of zero, so callers
 * should look at `error` before using a result.
 */
#include "Lv2Chain.h"

#include "StageClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if LUMIVOX_HAVE_LILV
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#endif

namespace dspbench {

#if LUMIVOX_HAVE_LILV

namespace {

// Both the size of each audio buffer and the longest block a plugin is asked to run.
constexpr int kBlock = 1024;
constexpr std::size_t kAtomBytes = 8192;

/// The URIs' numbers, as a host hands them to its plugins.
struct UridMap {
    std::map<std::string, LV2_URID> ids;
    // Numbers are given out from 1 in order of first request, because LV2 reserves 0 for a failed
    // mapping. A repeated URI gets its earlier number back, which lets plugins and host agree on
    // atom types.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        const auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        const LV2_URID id = static_cast<LV2_URID>(ids.size() + 1);
        ids.emplace(uri, id);
        return id;
    }
};

/// One plugin of the chain: its instance, a value for each control port and a
/// buffer for each atom port.
struct Plugin {
    LilvInstance* instance = nullptr;
    // Indexed by port number, with unused entries for ports of other kinds. Plugins hold pointers
    // into this storage, so it must not be resized once ports are connected.
    std::vector<float> controls;
    std::vector<std::pair<std::uint32_t, bool>> atoms; ///< port, whether an input
    // 64-bit elements give the buffers the 8-byte alignment that LV2 atoms require.
    std::vector<std::vector<std::uint64_t>> atomBuffers;
    // Port numbers sorted by symbol: an audio port not called in_l, in_r or out_l is taken as
    // outR.
    std::uint32_t inL = 0, inR = 0, outL = 0, outR = 0;
};

} // namespace

// Owns the LV2 world, the plugins and the audio buffers. The feature structures point at members
// of this same object, so it must stay at one address.
struct Lv2Chain::Host {
    LilvWorld* world = nullptr;
    UridMap urids;
    LV2_URID_Map map{&urids, &UridMap::map};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[2] = {&mapFeature, nullptr};
    std::vector<Plugin> plugins;
    // Two stereo pairs, 0/1 and 2/3, which swap roles as input and output from plugin to plugin.
    std::vector<float> buffers[4] = {std::vector<float>(kBlock), std::vector<float>(kBlock),
                                     std::vector<float>(kBlock), std::vector<float>(kBlock)};

    // Instances go before the world they came from. The control and atom buffers are members, so
    // they outlive this body and are still there while the plugins shut down.
    ~Host() {
        for (Plugin& p : plugins) {
            if (p.instance != nullptr) {
                lilv_instance_deactivate(p.instance);
                lilv_instance_free(p.instance);
            }
        }
        if (world != nullptr)
            lilv_world_free(world);
    }

    /// Instantiates `uri` at `rate` with its defaults and `values` by port symbol.
    std::string add(const char* uri, double rate, const std::map<std::string, float>& values) {
        LilvNode* name = lilv_new_uri(world, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), name);
        lilv_node_free(name);
        if (plugin == nullptr)
            return std::string("LV2 plugin ") + uri + " is not installed (Debian package lsp-plugins-lv2)";
        Plugin p;
        p.instance = lilv_plugin_instantiate(plugin, rate, features);
        if (p.instance == nullptr)
            return std::string("LV2 plugin ") + uri + " cannot be instantiated";
        const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minimum(ports), maximum(ports), defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
        p.controls.assign(ports, 0.0f);
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        std::size_t found = 0;
        for (std::uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            const bool in = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, control)) {
                // lilv reports NaN for a port that has no default; such a port starts at 0.
                p.controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                const auto value = values.find(symbol);
                if (value != values.end()) {
                    p.controls[i] = value->second;
                    // Counts the requested values that met a port. The multiband map holds 31
                    // entries, so 31 matches are expected, and a misspelt or missing symbol shows
                    // up as a smaller count.
                    ++found;
                }
                lilv_instance_connect_port(p.instance, i, &p.controls[i]);
            } else if (lilv_port_is_a(plugin, port, atom)) {
                p.atoms.emplace_back(i, in);
            } else if (lilv_port_is_a(plugin, port, audio)) {
                (symbol == "in_l" ? p.inL : symbol == "in_r" ? p.inR : symbol == "out_l" ? p.outL : p.outR) = i;
            }
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(atom);
        lilv_node_free(input);
        p.atomBuffers.resize(p.atoms.size());
        for (std::size_t a = 0; a < p.atoms.size(); ++a) {
            p.atomBuffers[a].assign(kAtomBytes / sizeof(std::uint64_t), 0);
            lilv_instance_connect_port(p.instance, p.atoms[a].first, p.atomBuffers[a].data());
        }
        lilv_instance_activate(p.instance);
        // Moving the vectors hands over their heap storage unchanged, so the port pointers
        // connected above stay valid. The plugin is stored before the count is checked, so the
        // destructor also releases it when an error is returned.
        plugins.push_back(std::move(p));
        if (found != values.size())
            return std::string("LV2 plugin ") + uri + " lacks a control port the bench sets";
        return {};
    }

    /// Empties each atom input and gives each atom output its room, as a host
    /// does before every run.
    void prepareAtoms(Plugin& p) {
        const LV2_URID sequence = map.map(map.handle, LV2_ATOM__Sequence);
        const LV2_URID chunk = map.map(map.handle, LV2_ATOM__Chunk);
        for (std::size_t a = 0; a < p.atoms.size(); ++a) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(p.atomBuffers[a].data());
            if (p.atoms[a].second) {
                // An empty sequence still counts its body header, but not the atom header in front
                // of it.
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = sequence;
                seq->body.unit = 0;
                seq->body.pad = 0;
            } else {
                // Tells the plugin how much it may write after the header: 8192 - 8 = 8184 bytes.
                // The plugin overwrites this field with its own result, so it has to be set again
                // before each run.
                seq->atom.size = kAtomBytes - sizeof(LV2_Atom);
                seq->atom.type = chunk;
            }
        }
    }
};

Lv2Chain::Lv2Chain(const std::vector<float>& left, const std::vector<float>& right, int frames, double rate)
    : host_(std::make_unique<Host>()), left_(left), right_(right), frames_(frames) {
    host_->world = lilv_world_new();
    lilv_world_load_all(host_->world);
    const std::string lsp = "http://lsp-plug.in/plugins/lv2/";
    // Five bands at the multiband's crossovers, 4:1 above -20 dB; the
    // analysis graphs a host without a window has no use for off.
    std::map<std::string, float> multiband{{"ife_l", 0}, {"ofe_l", 0}, {"ife_r", 0}, {"ofe_r", 0}};
    // Zero marks an unused split. Entries 2 to 5 are enabled, and four splits make five bands.
    const float splits[8] = {0, 0, 95, 274, 1000, 4472, 0, 0};
    for (int b = 1; b < 8; ++b) {
        multiband["cbe_" + std::to_string(b)] = splits[b] > 0 ? 1.0f : 0.0f;
        if (splits[b] > 0)
            multiband["sf_" + std::to_string(b)] = splits[b];
    }
    for (int b = 0; b < 8; ++b) {
        multiband["cr_" + std::to_string(b)] = 4.0f;
        multiband["al_" + std::to_string(b)] = 0.1f;
    }
    const std::pair<std::string, std::map<std::string, float>> chain[] = {
        {"para_equalizer_x16_stereo", {{"ft_0", 2}, {"f_0", 30}, {"s_0", 1}}},
        {"compressor_stereo", {{"al", 0.063f}, {"at", 50}, {"rt", 500}, {"cr", 2}, {"mk", 2}}},
        {"mb_compressor_stereo", multiband},
        {"limiter_stereo", {{"th", 0.891f}}},
    };
    for (const auto& [name, values] : chain) {
        // Plugins run in the order they are added here. After a failure the rest are not loaded,
        // and `run` returns 0 because `error` is set.
        error = host_->add((lsp + name).c_str(), rate, values);
        if (!error.empty())
            return;
    }
}

// Defined here, where Host is complete, as the unique_ptr needs that to delete it.
Lv2Chain::~Lv2Chain() = default;

// Returns the CPU seconds spent on `frames` frames, starting `from` frames into the programme,
// which must not be negative. The time includes copying the input and scanning for the peak.
// Plugin state carries over from one call to the next.
double Lv2Chain::run(long from, long frames) {
    if (!error.empty() || frames_ <= 0)
        return 0.0;
    Host& h = *host_;
    float peak = 0.0f;
    const double start = stageclock::threadCpuSeconds();
    long position = from % frames_;
    for (long done = 0; done < frames;) {
        // A short block where the programme wraps.
        const int n = static_cast<int>(std::min<long>({kBlock, frames - done, frames_ - position}));
        std::copy_n(left_.data() + position, n, h.buffers[0].data());
        std::copy_n(right_.data() + position, n, h.buffers[1].data());
        position = (position + n) % frames_;
        done += n;
        int in = 0;
        for (Plugin& p : h.plugins) {
            // Flips between pair 0 and pair 2, so each plugin reads what the one before it wrote.
            // After the last plugin `in` names the pair with the chain's output, which the peak
            // scan reads.
            const int out = 2 - in;
            h.prepareAtoms(p);
            // The audio ports are connected anew for each block because the pair a plugin reads
            // depends on its place in the chain.
            lilv_instance_connect_port(p.instance, p.inL, h.buffers[in].data());
            lilv_instance_connect_port(p.instance, p.inR, h.buffers[in + 1].data());
            lilv_instance_connect_port(p.instance, p.outL, h.buffers[out].data());
            lilv_instance_connect_port(p.instance, p.outR, h.buffers[out + 1].data());
            lilv_instance_run(p.instance, static_cast<std::uint32_t>(n));
            in = out;
        }
        for (int i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(h.buffers[in][i]), std::fabs(h.buffers[in + 1][i])});
    }
    peak_ = peak;
    return stageclock::threadCpuSeconds() - start;
}

#else

// Left empty, but still needed as a complete type for the destructor below.
struct Lv2Chain::Host {};

Lv2Chain::Lv2Chain(const std::vector<float>& left, const std::vector<float>& right, int frames, double)
    : left_(left), right_(right), frames_(frames) {
    error = "the LV2 host library is not available (Debian package liblilv-dev)";
}

Lv2Chain::~Lv2Chain() = default;

double Lv2Chain::run(long, long) { return 0.0; }

#endif

} // namespace dspbench
