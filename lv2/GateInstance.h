// One running gate of the LV2 edition: the engine's GateCore, the running gate the VST 2 effect
// also holds, driven by LV2 ports instead of the VST 2 effect record. It links the engine alone.
//
// It follows the VST 2 effect step for step where the two meet: the same construction at
// 44100 Hz with the "init" program and the same rate change (new coefficients, cleared state,
// every setting applied again in parameter order), so that with the input as its key it writes
// the same samples.
#pragma once

#include "engine/GateCore.h"
#include "lv2/PortTable.h"

#include <array>
#include <cstdint>

namespace kestrune::lv2 {

inline constexpr int kMaxChannels = 2;
inline constexpr int kMaxPorts = portCount(kMaxChannels);

class GateInstance {
public:
    // channels is 1 or 2; a rate that is not a positive number keeps 44100 Hz.
    GateInstance(int channels, double sampleRate);

    int channels() const { return channels_; }
    int portCount() const { return lv2::portCount(channels_); }

    // Ports outside the plug-in's are ignored; a null buffer disconnects.
    void connectPort(std::uint32_t port, void* data);
    // Clears the processing state (filter histories, envelope), as LV2 asks of activation.
    void activate();
    // Processes frames samples. Missing audio buffers make the call write nothing; a missing or
    // non-numeric control keeps the setting it had.
    void run(std::uint32_t frames);

    // The normalised value the engine runs with for setting s (0..9), as the VST 2 effect would
    // hold it in its program.
    float appliedValue(int setting) const { return applied_[setting]; }

private:
    void changeSampleRate(float rate);
    void readControls();

    int channels_;
    GateCore core_;

    std::array<void*, kMaxPorts> ports_{};
    // Normalised values applied to the engine, and the port values they came from (compared
    // bit for bit, so that an unchanged port costs no mapping).
    std::array<float, kSettingCount> applied_{};
    std::array<std::uint32_t, kSettingCount> appliedPortBits_{};
    std::array<bool, kSettingCount> portSeen_{};
};

} // namespace kestrune::lv2
