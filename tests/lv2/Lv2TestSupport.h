// A small LV2 host for tests: opens the built DSP binary of Kestrune.lv2 as a host does (dlopen,
// lv2_descriptor), owns the control values and connects them, and runs the plug-in on buffers.
#pragma once

#include "lv2/PortTable.h"

#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kestrune::lv2test {

// The bundle directory comes from a compile-time definition; both the DSP binary's path and the
// bundle path handed to instantiate are built from it.
inline std::string bundleDir() {
    return KESTRUNE_LV2_BUNDLE_DIR;
}

class DspLibrary {
public:
    // RTLD_NOW resolves every symbol at open, so an unresolved one fails here with the dlerror
    // text kept in error_; on failure handle_ stays null and descriptor() answers null.
    DspLibrary() {
        const std::string path = bundleDir() + "/" + lv2::kDspBinary;
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            error_ = dlerror();
        }
    }
    // Descriptors and instances taken from this library point into its code, so every Lv2Gate made
    // from them must be destroyed before this dlclose.
    ~DspLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // Not copyable, so each dlopen is matched by exactly one dlclose.
    DspLibrary(const DspLibrary&) = delete;
    DspLibrary& operator=(const DspLibrary&) = delete;

    const std::string& error() const { return error_; }

    // The descriptor with that URI, or null.
    const LV2_Descriptor* descriptor(const std::string& uri) const {
        if (handle_ == nullptr) {
            return nullptr;
        }
        using Entry = const LV2_Descriptor* (*)(uint32_t);
        // Looked up on each call, so a library without lv2_descriptor gives null.
        auto entry = reinterpret_cast<Entry>(dlsym(handle_, "lv2_descriptor"));
        if (entry == nullptr) {
            return nullptr;
        }
        // Indexes are asked in order until the entry answers null; the comparison is std::string
        // against the C string, so by content.
        for (uint32_t i = 0;; ++i) {
            const LV2_Descriptor* d = entry(i);
            if (d == nullptr) {
                return nullptr;
            }
            if (uri == d->URI) {
                return d;
            }
        }
    }

    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// One plug-in instance with its control ports held here, set to the Turtle defaults.
class Lv2Gate {
public:
    // With a null descriptor or a failed instantiate, handle_ stays null, valid() is false and no
    // port is connected; features_ holds only the null terminator, so no feature is offered.
    Lv2Gate(const LV2_Descriptor* descriptor, int channels, double rate = 44100.0)
        : descriptor_(descriptor), channels_(channels) {
        if (descriptor_ == nullptr) {
            return;
        }
        handle_ = descriptor_->instantiate(descriptor_, rate, bundleDir().c_str(), features_);
        if (handle_ == nullptr) {
            return;
        }
        controls_[lv2::kKeyPort] = 0.0f;
        for (int s = 0; s < lv2::kSettingCount; ++s) {
            controls_[lv2::kFirstSettingPort + s] = lv2::portDefault(s);
        }
        // Ports 0 through kGainPort are the control ports, connected once to controls_; the
        // plug-in keeps these addresses, which is why copying is deleted below.
        for (int p = 0; p <= lv2::kGainPort; ++p) {
            descriptor_->connect_port(handle_, static_cast<uint32_t>(p), &controls_[p]);
        }
        // Activated only after all control ports point at defaults, so the first run reads defined
        // values.
        descriptor_->activate(handle_);
    }
    ~Lv2Gate() {
        if (handle_ != nullptr) {
            // Deactivated before cleanup, the order LV2 requires.
            descriptor_->deactivate(handle_);
            descriptor_->cleanup(handle_);
        }
    }
    Lv2Gate(const Lv2Gate&) = delete;
    Lv2Gate& operator=(const Lv2Gate&) = delete;

    bool valid() const { return handle_ != nullptr; }
    LV2_Handle handle() const { return handle_; }
    const LV2_Descriptor* descriptor() const { return descriptor_; }

    float& control(int port) { return controls_[port]; }
    // An engine index with no matching setting gives the key port's value.
    float& setting(int engineIndex) {
        for (int s = 0; s < lv2::kSettingCount; ++s) {
            if (lv2::kSettings[s].engineIndex == engineIndex) {
                return controls_[lv2::kFirstSettingPort + s];
            }
        }
        return controls_[lv2::kKeyPort];
    }
    // The value the plug-in wrote during the last run; before any run it is the zero from
    // construction.
    float gainDb() const { return controls_[lv2::kGainPort]; }

    // Sets every setting to the port values of a normalised program.
    template <typename Values>
    void setProgram(const Values& values) {
        // The program is indexed by engine index, while ports follow the order of kSettings.
        for (int s = 0; s < lv2::kSettingCount; ++s) {
            controls_[lv2::kFirstSettingPort + s] =
                lv2::portValueFor(s, values[lv2::kSettings[s].engineIndex]);
        }
    }

    // Connects the audio buffers (null side-chain: left unconnected) and runs frames samples.
    void run(const std::vector<float*>& in, const std::vector<float*>& out,
             const std::vector<float*>& sideChain, uint32_t frames) {
        // Audio ports are reconnected on every call because each block brings new pointers; in and
        // out need at least channels_ entries, may be the same buffers, and an empty sideChain
        // connects null.
        for (int c = 0; c < channels_; ++c) {
            descriptor_->connect_port(handle_, lv2::inputPort(c), in[c]);
            descriptor_->connect_port(handle_, lv2::outputPort(channels_, c), out[c]);
            descriptor_->connect_port(handle_, lv2::sideChainPort(channels_, c),
                                      sideChain.empty() ? nullptr : sideChain[c]);
        }
        descriptor_->run(handle_, frames);
    }

    // Runs a whole signal in blocks of blockFrames.
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& input,
                                            const std::vector<std::vector<float>>& sideChain,
                                            int blockFrames) {
        const int frames = static_cast<int>(input[0].size());
        std::vector<std::vector<float>> output(channels_, std::vector<float>(frames, 0.0f));
        // The last block may be shorter: 3 * 44100 + 123 = 132423 frames in blocks of 512 gives
        // 258 full blocks and one of 327.
        for (int offset = 0; offset < frames; offset += blockFrames) {
            const int n = std::min(blockFrames, frames - offset);
            std::vector<float*> in, out, key;
            for (int c = 0; c < channels_; ++c) {
                in.push_back(const_cast<float*>(input[c].data()) + offset);
                out.push_back(output[c].data() + offset);
                // With no side-chain, key stays empty so run connects null rather than indexing
                // past it.
                if (!sideChain.empty()) {
                    key.push_back(const_cast<float*>(sideChain[c].data()) + offset);
                }
            }
            run(in, out, key, static_cast<uint32_t>(n));
        }
        return output;
    }

private:
    const LV2_Descriptor* descriptor_;
    int channels_;
    LV2_Handle handle_ = nullptr;
    std::array<float, lv2::kGainPort + 1> controls_{};
    const LV2_Feature* features_[1] = {nullptr};
};

// Compared as bits, so two identical NaNs match and -0 differs from +0, unlike ==.
inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first frame where two signals differ in any bit, or -1.
inline long firstDifference(const std::vector<std::vector<float>>& a,
                            const std::vector<std::vector<float>>& b) {
    // Signals of different shape count as differing at frame 0.
    if (a.size() != b.size()) {
        return 0;
    }
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) {
            return 0;
        }
    }
    // Frames outer, channels inner, so the answer is the earliest frame in any channel; zero
    // channels give -1.
    for (std::size_t i = 0; !a.empty() && i < a[0].size(); ++i) {
        for (std::size_t c = 0; c < a.size(); ++c) {
            if (!sameBits(a[c][i], b[c][i])) {
                return static_cast<long>(i);
            }
        }
    }
    return -1;
}

} // namespace kestrune::lv2test
