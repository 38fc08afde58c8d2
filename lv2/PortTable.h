// The ports of the LV2 edition and the mappings between the engine's normalised values (0..1) and
// the units the ports carry (dB, ms, ratio, Hz, on/off).
//
// One table serves the Turtle generator (names, ranges, defaults, units and scale points of the
// plug-in descriptions and presets), the DSP (port value to normalised value) and the editor UI
// (normalised value to port value). Names come from the engine (gateParamName), defaults from
// its "init" program, and the ends of each range are the engine's own mappings at 0 and 1.
//
// Port order, the same in both plug-ins so that the UI addresses the controls alike:
//   0        Key: 0 = the input itself, 1 = the side-chain input
//   1 .. 10  the ten gate settings, in engine parameter order without the meter
//   11       the gain the gate applies, dB (output)
//   12 ..    audio: inputs, outputs, side-chain inputs (2 each in stereo, 1 each in mono)
// The gate adds no latency (no look-ahead, no delay in the audio path), so there is no latency
// port.
#pragma once

#include "engine/GateProgram.h"

#include <array>
#include <cstdint>

namespace kestrune::lv2 {

// ---- identity ----

// The project's own URI namespace. A URN names the plug-ins without claiming a web address that
// no one serves: hosts only compare URIs, they never fetch them.
inline constexpr const char* kUriBase = "urn:morvettle:kestrune";
inline constexpr const char* kStereoUri = "urn:morvettle:kestrune:stereo";
inline constexpr const char* kMonoUri = "urn:morvettle:kestrune:mono";
// The editor, one UI per plug-in (each carries its own panel pictures).
inline constexpr const char* kStereoUiUri = "urn:morvettle:kestrune:stereo:ui";
inline constexpr const char* kMonoUiUri = "urn:morvettle:kestrune:mono:ui";
inline constexpr const char* kStereoName = "Kestrune-Expander ST";
inline constexpr const char* kMonoName = "Kestrune-Expander MONO";
inline constexpr const char* kBundleName = "Kestrune.lv2";
inline constexpr const char* kDspBinary = "kestrune_dsp.so";
inline constexpr const char* kStereoUiBinary = "kestrune_ui_st.so";
inline constexpr const char* kMonoUiBinary = "kestrune_ui_mono.so";

// ---- ports ----

enum class Unit { Decibel, Milliseconds, Ratio, Hertz, Toggle };

struct ControlPort {
    int engineIndex;    // GateParam index
    const char* symbol; // LV2 symbol: stable, saved in host sessions
    Unit unit;
    bool logarithmic; // shown on a logarithmic scale (the two key filters)
};

inline constexpr int kKeyPort = 0;
inline constexpr int kFirstSettingPort = 1;
inline constexpr int kSettingCount = 10;
inline constexpr int kGainPort = kFirstSettingPort + kSettingCount;
inline constexpr int kFirstAudioPort = kGainPort + 1;
inline constexpr const char* kKeySymbol = "key";
inline constexpr const char* kKeyName = "Key";
inline constexpr const char* kKeyInputText = "Input";
inline constexpr const char* kKeySideChainText = "Side-chain";
inline constexpr const char* kGainSymbol = "gain";
inline constexpr const char* kGainName = "Gain";

// The ten settings in port order (ports 1..10).
inline constexpr std::array<ControlPort, kSettingCount> kSettings = {{
    {kParamThreshold, "threshold", Unit::Decibel, false},
    {kParamAttack, "attack", Unit::Milliseconds, false},
    {kParamHold, "hold", Unit::Milliseconds, false},
    {kParamRelease, "release", Unit::Milliseconds, false},
    {kParamExpandRatio, "ratio", Unit::Ratio, false},
    {kParamRange, "range", Unit::Decibel, false},
    {kParamKeyListen, "key_listen", Unit::Toggle, false},
    {kParamLowPass, "lpf", Unit::Hertz, true},
    {kParamHighPass, "hpf", Unit::Hertz, true},
    {kParamDuck, "duck", Unit::Toggle, false},
}};

// The Range port's bottom, which stands for no floor at all (gain 0, "-oodB"); the gain output
// reports a gain of 0 (or below this) as this value too.
inline constexpr float kRangeFloorDb = -100.0f;
// Top of the gain output: upward expansion can pass it with keys above full scale.
inline constexpr float kGainCeilingDb = 40.0f;

// Audio port counts of a plug-in with the given channel count (1 or 2).
inline constexpr int audioPortCount(int channels) {
    return 3 * channels;
}
inline constexpr int portCount(int channels) {
    return kFirstAudioPort + audioPortCount(channels);
}
inline constexpr int inputPort(int channel) {
    return kFirstAudioPort + channel;
}
inline constexpr int outputPort(int channels, int channel) {
    return kFirstAudioPort + channels + channel;
}
inline constexpr int sideChainPort(int channels, int channel) {
    return kFirstAudioPort + 2 * channels + channel;
}

// ---- mappings ----

// The unit value of setting s (0..9) for normalised value x, in double before any rounding.
double unitFromValue(int setting, float x);
// The normalised value of setting s for port value u, clamped to 0..1. Every port value in range
// has one defined answer; a value that is not a number gives -1 (the caller keeps what it had).
float valueFromUnit(int setting, float u);
// The port value that stands for normalised value x: the float32 nearest unitFromValue(x), or
// the nearest float32 to it that valueFromUnit maps back to exactly x, so that a program or an
// editor value survives the trip through the port bit for bit wherever the port's precision
// allows it.
float portValueFor(int setting, float x);

// Lowest, highest and default port value of setting s (the default is the "init" program's).
float portMinimum(int setting);
float portMaximum(int setting);
float portDefault(int setting);

// The gain output's port value for a linear gain.
float gainPortValue(float gain);

} // namespace kestrune::lv2
