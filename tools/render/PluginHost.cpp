/*
 * Hosts one VST 2 plug-in per LoadedPlugin. load opens the library, finds its entry and calls it
 * with hostCallback, and keeps the returned record only after checkRecord passes; then it adds the
 * object to a process-wide list. hostCallback answers the plug-in's requests by finding the
 * LoadedPlugin whose record is the asking effect, so the sample rate and block size it reports are
 * the ones that object last sent. Every later call goes through dispatch or the record's entries
 * and does nothing while record is null, that is, after unload until the next successful load. The
 * one HostObserver set by observeHostRequests sees each request's opcode before the answer.
 */
#include "PluginHost.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrune::render {

namespace {

// Channel, parameter and program counts beyond these are taken as a damaged record.
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxParams = 100000;
constexpr int32_t kMaxPrograms = 100000;
// Text buffers are far larger than the 64 bytes hosts commonly give, so a plug-in that writes
// a long name cannot run past them.
constexpr std::size_t kTextBufferBytes = 1024;

// The plug-ins this process has loaded, so that the callback can answer per plug-in. The
// renderer drives plug-ins from one thread.
std::vector<LoadedPlugin*>& livePlugins() {
    // A function-local static is built on first use, so the callback can consult it at any time.
    // The pointers do not own their objects: load adds one and unload, which the destructor calls,
    // removes it.
    static std::vector<LoadedPlugin*> plugins;
    return plugins;
}

// This is a linear search by record. During the entry call in load the object is not yet listed,
// so requests made then get null here and the default answers below.
LoadedPlugin* pluginFor(AEffect* effect) {
    for (LoadedPlugin* plugin : livePlugins()) {
        if (plugin->effect() == effect) {
            return plugin;
        }
    }
    return nullptr;
}

void copyText(void* ptr, const char* text) {
    if (ptr) {
        // Hosts' strings for vendor and product are at most 64 bytes including the NUL.
        std::snprintf(static_cast<char*>(ptr), 64, "%s", text);
    }
}

// A single process-wide observer. The callback copies it once per request, so clearing it while a
// request is under way does not affect that request.
HostObserver hostObserver = nullptr;

intptr_t KESTRUNE_VST_CALL hostCallback(AEffect* effect, int32_t opcode, int32_t, intptr_t,
                                        void* ptr, float) {
    if (HostObserver observer = hostObserver) {
        observer(opcode);
    }
    // A null effect, or one not yet registered, leaves plugin null, and the rate and block size
    // answers fall back to 44100 and 512.
    LoadedPlugin* plugin = effect ? pluginFor(effect) : nullptr;
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        // The float rate is cast to an integer, so any fraction is dropped: 44100.5 is answered as
        // 44100.
        return plugin ? static_cast<intptr_t>(plugin->hostSampleRate()) : 44100;
    case audioMasterGetBlockSize:
        return plugin ? plugin->hostBlockSize() : 512;
    case audioMasterGetVendorString:
        copyText(ptr, "Kestrune");
        return 1;
    case audioMasterGetProductString:
        copyText(ptr, "kestrune-render");
        return 1;
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterGetCurrentProcessLevel:
        // Rendering offline.
        return 4;
    default:
        // Automation, idle, edit brackets and capability questions need no answer here.
        return 0;
    }
}

// The checks run in order and the first failure sets error. Later code relies on what passes:
// process needs at least one processing entry, and paramValue and setParamValue call the parameter
// entries only when numParams is above 0, which is when their presence was checked.
bool checkRecord(const AEffect* effect, std::string& error) {
    if (effect->magic != kEffectMagic) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "effect record has the wrong magic 0x%08x (expected 0x%08x)",
                      static_cast<unsigned>(effect->magic), static_cast<unsigned>(kEffectMagic));
        error = text;
        return false;
    }
    if (!effect->dispatcher) {
        error = "effect record has no dispatcher";
        return false;
    }
    if (!effect->processReplacing && !effect->process) {
        error = "effect record has no processing entry";
        return false;
    }
    // For example, 2 inputs and 65 outputs fails with "effect record declares 2 inputs and 65
    // outputs".
    if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
        effect->numOutputs > kMaxChannels) {
        error = "effect record declares " + std::to_string(effect->numInputs) + " inputs and " +
                std::to_string(effect->numOutputs) + " outputs";
        return false;
    }
    if (effect->numParams < 0 || effect->numParams > kMaxParams || effect->numPrograms < 0 ||
        effect->numPrograms > kMaxPrograms) {
        error = "effect record declares " + std::to_string(effect->numParams) + " parameters and " +
                std::to_string(effect->numPrograms) + " programs";
        return false;
    }
    if (effect->numParams > 0 && (!effect->setParameter || !effect->getParameter)) {
        error = "effect record has parameters but no parameter entries";
        return false;
    }
    return true;
}

} // namespace

void observeHostRequests(HostObserver observer) {
    // Replaces any earlier observer; passing null stops observing.
    hostObserver = observer;
}

LoadedPlugin::~LoadedPlugin() {
    // unload copes with having no record, so destroying an object that never loaded only removes
    // it from the list and closes the library.
    unload();
}

bool LoadedPlugin::load(const std::string& path, std::string& error) {
    // Unloading first means a reused object releases its previous plug-in before taking a new one.
    unload();
    if (!fileExists(path)) {
        error = "plug-in '" + path + "' does not exist";
        return false;
    }
    std::string reason;
    if (!library.open(path, reason)) {
        error = "'" + path + "' is not a loadable library (" + reason + ")";
        return false;
    }

    // ---- find the entry the way hosts do ----
    VstEntryProc entry = nullptr;
    // The names are tried in this order and the first one found wins. foundEntry keeps that name
    // for messages and for entryName.
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = library.findSymbol(name)) {
            entry = reinterpret_cast<VstEntryProc>(symbol);
            foundEntry = name;
            break;
        }
    }
    if (!entry) {
        library.close();
        error = "'" + path + "' is not a VST 2 plug-in (it exports neither VSTPluginMain nor main)";
        return false;
    }

    // The plug-in may call hostCallback before this returns.
    AEffect* effect = entry(hostCallback);
    if (!effect) {
        library.close();
        error = "plug-in '" + path + "' refused to create an effect (its " + foundEntry +
                " returned null)";
        return false;
    }
    if (!checkRecord(effect, reason)) {
        // A record we cannot trust is not dispatched to, not even to close it.
        library.close();
        error = "'" + path + "' is not a usable VST 2 plug-in: " + reason;
        return false;
    }
    // The record is stored, and the object listed, only after every check has passed, so a failed
    // load leaves nothing loaded.
    record = effect;
    libraryPath = path;
    livePlugins().push_back(this);
    return true;
}

void LoadedPlugin::open() {
    // The opened flag keeps effOpen from being sent twice to the same record.
    if (record && !opened) {
        dispatch(effOpen);
        opened = true;
    }
}

void LoadedPlugin::unload() {
    if (record) {
        // switchOn sends effMainsChanged only if the plug-in is currently on.
        switchOn(false);
        // effClose deletes the effect; the record must not be touched afterwards.
        dispatch(effClose);
        // record is cleared right after effClose, so that every accessor and dispatch stops
        // reaching the freed effect. The library is closed last because effClose runs code inside
        // it.
        record = nullptr;
        opened = false;
    }
    auto& plugins = livePlugins();
    for (auto it = plugins.begin(); it != plugins.end(); ++it) {
        if (*it == this) {
            plugins.erase(it);
            break;
        }
    }
    library.close();
}

intptr_t LoadedPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
    // With no record, every dispatched request answers 0. askText and currentProgram inherit this.
    if (!record) {
        return 0;
    }
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

void LoadedPlugin::setSampleRate(float rate) {
    // The rate is stored before it is sent, so a plug-in that asks audioMasterGetSampleRate during
    // effSetSampleRate already gets the new value.
    sampleRate = rate;
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void LoadedPlugin::setBlockSize(int32_t frames) {
    // The block size is stored before it is sent for the same reason, here for
    // audioMasterGetBlockSize.
    blockSize = frames;
    dispatch(effSetBlockSize, 0, frames);
}

void LoadedPlugin::switchOn(bool on) {
    // A request is sent only on a change, and switchedOn tracks the state the plug-in was last
    // told.
    if (record && on != switchedOn) {
        dispatch(effMainsChanged, 0, on ? 1 : 0);
        switchedOn = on;
    }
}

void LoadedPlugin::process(float** inputs, float** outputs, int32_t frames) {
    if (!record || frames <= 0) {
        return;
    }
    // The caller must pass numInputs input and numOutputs output channel pointers, each with at
    // least frames samples.
    if ((record->flags & effFlagsCanReplacing) && record->processReplacing) {
        record->processReplacing(record, inputs, outputs, frames);
        return;
    }
    // The accumulating entry adds into outputs, so they are zeroed first.
    if (record->process) {
        for (int32_t channel = 0; channel < record->numOutputs; ++channel) {
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));
        }
        record->process(record, inputs, outputs, frames);
    } else {
        // This is reached when the replacing flag is clear and there is no accumulating entry.
        // checkRecord guarantees that processReplacing exists in that case.
        record->processReplacing(record, inputs, outputs, frames);
    }
}

std::string LoadedPlugin::askText(int32_t opcode, int32_t index) {
    // A plug-in that writes nothing leaves the buffer zeroed, and the result is an empty string.
    std::vector<char> text(kTextBufferBytes, '\0');
    dispatch(opcode, index, 0, text.data());
    // The last byte is forced to NUL, so even a plug-in that fills the whole buffer yields a
    // string that ends inside it.
    text.back() = '\0';
    return text.data();
}

std::string LoadedPlugin::effectName() {
    return askText(effGetEffectName, 0);
}
std::string LoadedPlugin::vendorName() {
    return askText(effGetVendorString, 0);
}
std::string LoadedPlugin::productName() {
    return askText(effGetProductString, 0);
}
std::string LoadedPlugin::paramName(int32_t index) {
    return askText(effGetParamName, index);
}
std::string LoadedPlugin::paramLabel(int32_t index) {
    return askText(effGetParamLabel, index);
}
std::string LoadedPlugin::paramDisplay(int32_t index) {
    return askText(effGetParamDisplay, index);
}

float LoadedPlugin::paramValue(int32_t index) {
    // An index outside 0..numParams-1, or a missing record, reads as 0.0f.
    if (!record || index < 0 || index >= record->numParams) {
        return 0.0f;
    }
    return record->getParameter(record, index);
}

void LoadedPlugin::setParamValue(int32_t index, float value) {
    // An index out of range is ignored without any message.
    if (record && index >= 0 && index < record->numParams) {
        record->setParameter(record, index, value);
    }
}

int32_t LoadedPlugin::currentProgram() {
    return static_cast<int32_t>(dispatch(effGetProgram));
}

void LoadedPlugin::selectProgram(int32_t index) {
    // An index out of range is ignored, so selecting -1 or numPrograms does nothing.
    if (record && index >= 0 && index < record->numPrograms) {
        dispatch(effSetProgram, 0, index);
    }
}

std::string LoadedPlugin::programName(int32_t index) {
    if (!record || index < 0 || index >= record->numPrograms) {
        return {};
    }
    std::vector<char> text(kTextBufferBytes, '\0');
    // A non-zero answer means the plug-in filled text for this index. An answer of 0 falls through
    // to reading the name by selection.
    if (dispatch(effGetProgramNameIndexed, index, -1, text.data()) != 0) {
        text.back() = '\0';
        return text.data();
    }
    int32_t current = currentProgram();
    // The current program's name is read directly, with no switching.
    if (current == index) {
        return askText(effGetProgramName, 0);
    }
    // This briefly makes index the current program, then selects the previous current one again.
    selectProgram(index);
    std::string name = askText(effGetProgramName, 0);
    selectProgram(current);
    return name;
}

std::string formatUniqueId(int32_t id) {
    uint32_t bits = static_cast<uint32_t>(id);
    // The bytes run from most to least significant. For 0x41424344 they are 0x41, 0x42, 0x43 and
    // 0x44.
    char characters[5] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                          static_cast<char>(bits >> 8), static_cast<char>(bits), '\0'};
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        // Whether char is signed or unsigned, a byte of 0x80 or above fails one of these bounds.
        // So does a zero byte, and any such byte gives hex alone.
        printable = printable && characters[i] >= 0x20 && characters[i] < 0x7f;
    }
    char text[32];
    if (printable) {
        std::snprintf(text, sizeof text, "'%s' (0x%08x)", characters, bits);
    } else {
        std::snprintf(text, sizeof text, "0x%08x", bits);
    }
    return text;
}

} // namespace kestrune::render
