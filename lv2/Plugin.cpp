// The DSP binary of Kestrune.lv2: the descriptors of the stereo and the mono gate. It exports
// lv2_descriptor alone and links nothing but the engine; the editor is a separate UI binary that
// reaches the DSP only through the ports.

#include "lv2/GateInstance.h"
#include "lv2/PortTable.h"

#include <lv2/core/lv2.h>

#include <new>

namespace kestrune::lv2 {

namespace {

template <int Channels>
LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double sampleRate,
                       const char* /*bundlePath*/, const LV2_Feature* const* /*features*/) {
    // Instantiation is not a real-time call; a failed allocation answers null.
    return new (std::nothrow) GateInstance(Channels, sampleRate);
}

GateInstance* gate(LV2_Handle handle) {
    return static_cast<GateInstance*>(handle);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    if (handle != nullptr) {
        gate(handle)->connectPort(port, data);
    }
}

void activate(LV2_Handle handle) {
    if (handle != nullptr) {
        gate(handle)->activate();
    }
}

void run(LV2_Handle handle, uint32_t frames) {
    if (handle != nullptr) {
        gate(handle)->run(frames);
    }
}

void deactivate(LV2_Handle /*handle*/) {}

void cleanup(LV2_Handle handle) {
    delete gate(handle);
}

const void* extensionData(const char* /*uri*/) {
    return nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    {kStereoUri, instantiate<2>, connectPort, activate, run, deactivate, cleanup, extensionData},
    {kMonoUri, instantiate<1>, connectPort, activate, run, deactivate, cleanup, extensionData},
};

} // namespace

} // namespace kestrune::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    constexpr uint32_t kCount =
        sizeof kestrune::lv2::kDescriptors / sizeof kestrune::lv2::kDescriptors[0];
    return index < kCount ? &kestrune::lv2::kDescriptors[index] : nullptr;
}
