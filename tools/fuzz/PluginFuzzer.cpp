// A libFuzzer driver that loads one plug-in library and plays each fuzz input into it as a host
// would: a fresh effect per input, then any opcode with any index, value and float, with a null
// pointer or a buffer of the size the interface gives for that opcode; parameters set to any
// float; programs, names, sample-rate and block-size changes; processing (replacing and
// accumulating) of any block size up to 8192 frames, with NaN, infinite, huge and subnormal
// samples; the editor opened with a null parent, idled, keyed and closed; and close.
//
// Every buffer the driver hands over is a heap block of exactly the promised size, so that the
// address sanitizer reports a plug-in that reads or writes past it. Text the plug-in writes
// must be terminated within the buffer.
//
//     kestrune-fuzz --plugin=build/fuzz/plugins/Kestrune_ST.so [libFuzzer flags] [corpus...]
//
// (libFuzzer leaves flags that begin with two dashes to the driver; KESTRUNE_FUZZ_PLUGIN is
// read when --plugin is not given.) --trace prints every host action, which shows what a
// reproducer does when it is replayed.
#include "shell/VstInterface.h"

#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- limits of what one input may ask for ----

constexpr int32_t kMaxFrames = 8192;          // frames of one processing call
constexpr long kMaxFramesPerInput = 1L << 15; // all processing calls of one input together
constexpr int kMaxActions = 1024;             // host actions of one input
constexpr int kMaxChannels = 8;               // a record declaring more is damaged
// Effects made by one input. Making one decodes the editor's bitmaps, which costs more than
// anything else an input does.
constexpr int kMaxEffectsPerInput = 3;

// Hosts hand 64-byte buffers to the name, label, display and product opcodes.
constexpr std::size_t kTextBytes = 64;
// Records this plug-in only passes through (events, pin and parameter properties, MIDI names,
// offline tasks, bank headers) get a zeroed block larger than any of them.
constexpr std::size_t kRecordBytes = 256;
// Longest text or chunk the driver hands in.
constexpr std::size_t kMaxTextIn = 300;
constexpr std::size_t kMaxChunkIn = 4096;

// ---- the library ----

struct Library {
    std::string path;
    void* handle = nullptr;
    VstEntryProc entry = nullptr;
};

Library library;
bool tracing = false;

template <typename... Args>
void trace(const char* format, Args... args) {
    if (tracing) {
        std::fprintf(stderr, format, args...);
        std::fputc('\n', stderr);
    }
}

[[noreturn]] void fail(const char* what, int opcode = -1) {
    std::fprintf(stderr, "kestrune-fuzz: %s (opcode %d)\n", what, opcode);
    std::abort();
}

// ---- the input, read front to back; an exhausted input reads as zeros ----

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool exhausted() const { return position_ >= size_; }

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    uint16_t u16() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }

    uint32_t u32() {
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }

    // Any int32, weighted towards values that matter at the interface.
    int32_t anyInt() {
        static constexpr int32_t table[] = {0,
                                            1,
                                            2,
                                            3,
                                            4,
                                            -1,
                                            -2,
                                            5,
                                            7,
                                            8,
                                            9,
                                            10,
                                            11,
                                            12,
                                            13,
                                            14,
                                            15,
                                            16,
                                            24,
                                            31,
                                            32,
                                            63,
                                            64,
                                            76,
                                            77,
                                            128,
                                            255,
                                            256,
                                            512,
                                            1024,
                                            4096,
                                            8192,
                                            65536,
                                            2400,
                                            2300,
                                            -128,
                                            -256,
                                            1000,
                                            2048,
                                            32767,
                                            32768,
                                            1 << 30,
                                            std::numeric_limits<int32_t>::max(),
                                            std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::min() + 1};
        constexpr unsigned count = sizeof table / sizeof table[0];
        const uint8_t choice = byte();
        if (choice < 160) {
            return table[choice % count];
        }
        if (choice < 224) {
            return static_cast<int32_t>(choice) - 192; // -32 .. 31
        }
        return static_cast<int32_t>(u32());
    }

    // Any float, weighted towards the values a faulty host or upstream plug-in gives.
    float anyFloat() {
        const float table[] = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               0.5f,
                               0.25f,
                               0.75f,
                               0.999f,
                               1.0001f,
                               0.1f,
                               0.01f,
                               2.0f,
                               100.0f,
                               8000.0f,
                               22050.0f,
                               44100.0f,
                               48000.0f,
                               96000.0f,
                               192000.0f,
                               1e9f,
                               1e6f,
                               1e30f,
                               -1e30f,
                               1e-10f,
                               FLT_MIN,
                               1e-40f, // subnormal
                               std::numeric_limits<float>::denorm_min(),
                               FLT_MAX,
                               -FLT_MAX,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN()};
        constexpr unsigned count = sizeof table / sizeof table[0];
        const uint8_t choice = byte();
        if (choice < 176) {
            return table[choice % count];
        }
        if (choice < 224) {
            return static_cast<float>(u16()) / 65535.0f; // a normalised value
        }
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A text of any length up to kMaxTextIn, taken from the input.
    std::vector<char> text() {
        std::size_t length = byte();
        if (length >= 240) {
            length = kMaxTextIn;
        }
        std::vector<char> text(length + 1, '\0');
        for (std::size_t i = 0; i < length; ++i) {
            text[i] = static_cast<char>(byte());
        }
        text[length] = '\0';
        return text;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// ---- the host ----

intptr_t hostVersionAnswer = 2400;

intptr_t KESTRUNE_VST_CALL hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case audioMasterVersion:
        return hostVersionAnswer;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 512;
    default:
        return 0; // automation, edit brackets, idle and capability questions need no answer
    }
}

// An exact-size heap block, so that the sanitizer sees any access past its end.
struct Block {
    explicit Block(std::size_t bytes) : bytes(bytes), data(std::make_unique<uint8_t[]>(bytes)) {
        std::memset(data.get(), 0, bytes);
    }
    std::size_t bytes;
    std::unique_ptr<uint8_t[]> data;
};

void requireTerminated(const Block& text, int32_t opcode) {
    if (!std::memchr(text.data.get(), '\0', text.bytes)) {
        fail("text written without a terminating zero inside the host's buffer", opcode);
    }
}

class Session {
public:
    explicit Session(Input& input) : in(input) {}
    ~Session() { closeEffect(); }

    void run() {
        hostVersionAnswer = in.byte() == 0xFF ? 0 : 2400; // 0: the library must refuse
        create();
        for (int action = 0; action < kMaxActions && !in.exhausted(); ++action) {
            if (!effect && effectsMade >= kMaxEffectsPerInput) {
                break;
            }
            step();
        }
    }

private:
    void create() {
        if (effect || effectsMade >= kMaxEffectsPerInput) {
            return;
        }
        ++effectsMade;
        trace("create (host version %d)", static_cast<int>(hostVersionAnswer));
        AEffect* created = library.entry(hostCallback);
        if (!created) {
            if (hostVersionAnswer != 0) {
                fail("the entry returned no effect to a host that gave its version");
            }
            hostVersionAnswer = 2400; // the next creation gets a version
            return;
        }
        if (hostVersionAnswer == 0) {
            fail("the entry made an effect although the host answered no version");
        }
        if (created->magic != kEffectMagic || !created->dispatcher || !created->processReplacing ||
            !created->process || !created->setParameter || !created->getParameter ||
            created->numInputs < 0 || created->numInputs > kMaxChannels ||
            created->numOutputs < 0 || created->numOutputs > kMaxChannels ||
            created->numParams < 0 || created->numPrograms < 0) {
            fail("the entry returned a damaged record");
        }
        effect = created;
    }

    void closeEffect() {
        if (effect) {
            dispatch(effClose, 0, 0, nullptr, 0.0f);
        }
    }

    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
        trace("dispatch opcode %d index %d value %lld ptr %s opt %g", opcode, index,
              static_cast<long long>(value), ptr ? "buffer" : "null", static_cast<double>(opt));
        const intptr_t answer = effect->dispatcher(effect, opcode, index, value, ptr, opt);
        if (opcode == effClose) {
            effect = nullptr; // the record went with the effect
        }
        return answer;
    }

    void step() {
        if (!effect) {
            create();
            if (!effect) {
                return;
            }
        }
        switch (in.byte() % 16) {
        case 0:
        case 1:
        case 2:
            anyOpcode();
            break;
        case 3: {
            const int32_t index = in.anyInt();
            const float value = in.anyFloat();
            trace("setParameter %d %g", index, static_cast<double>(value));
            effect->setParameter(effect, index, value);
            break;
        }
        case 4: {
            // The parameters the record declares, all at once, as automation does.
            for (int32_t index = 0; index < effect->numParams; ++index) {
                const float value = in.anyFloat();
                trace("setParameter %d %g", index, static_cast<double>(value));
                effect->setParameter(effect, index, value);
            }
            break;
        }
        case 5: {
            const int32_t index = in.anyInt();
            trace("getParameter %d: %g", index,
                  static_cast<double>(effect->getParameter(effect, index)));
            break;
        }
        case 6:
        case 7:
        case 8:
            process(false);
            break;
        case 9:
            process(true);
            break;
        case 10:
            dispatch(effSetProgram, 0, in.anyInt(), nullptr, 0.0f);
            break;
        case 11:
            rates();
            break;
        case 12:
            dispatch(effMainsChanged, 0, in.byte() & 1, nullptr, 0.0f);
            break;
        case 13:
            editor();
            break;
        case 14:
            programNames();
            break;
        case 15:
            if ((in.byte() & 3) == 0) {
                closeEffect(); // the next step creates a new one
            }
            break;
        }
    }

    // Any opcode, including unknown ones, with the buffer the interface gives for it.
    void anyOpcode() {
        const uint8_t choice = in.byte();
        const int32_t opcode = choice < 240 ? choice % 80 : in.anyInt();
        const int32_t index = in.anyInt();
        intptr_t value = in.anyInt();
        const float opt = in.anyFloat();
        const bool nullPointer = (in.byte() & 3) == 0;

        switch (opcode) {
        case effGetProgramName:
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
        case effGetProgramNameIndexed:
        case effGetEffectName:
        case effGetErrorText:
        case effGetVendorString:
        case effGetProductString:
        case effShellGetNextPlugin: {
            Block text(kTextBytes);
            dispatch(opcode, index, value, nullPointer ? nullptr : text.data.get(), opt);
            requireTerminated(text, opcode);
            break;
        }
        case effSetProgramName:
        case effString2Parameter:
        case effCanDo: {
            std::vector<char> source = in.text();
            Block text(source.size());
            std::memcpy(text.data.get(), source.data(), source.size());
            dispatch(opcode, index, value, nullPointer ? nullptr : text.data.get(), opt);
            break;
        }
        case effEditGetRect: {
            ERect* rect = nullptr;
            dispatch(opcode, index, value, nullPointer ? nullptr : &rect, opt);
            if (rect) {
                volatile int16_t sum =
                    static_cast<int16_t>(rect->top + rect->left + rect->bottom + rect->right);
                static_cast<void>(sum);
            }
            break;
        }
        case effEditOpen:
            dispatch(opcode, index, value, nullptr, opt); // no parent window
            break;
        case effGetChunk: {
            void* chunk = nullptr;
            const intptr_t size =
                dispatch(opcode, index, value, nullPointer ? nullptr : &chunk, opt);
            if (chunk && size > 0) {
                volatile uint8_t last = static_cast<const uint8_t*>(chunk)[size - 1];
                static_cast<void>(last);
            }
            break;
        }
        case effSetChunk: {
            const std::size_t size = in.u16() % (kMaxChunkIn + 1);
            Block chunk(size);
            for (std::size_t i = 0; i < size; ++i) {
                chunk.data[i] = in.byte();
            }
            dispatch(opcode, index, nullPointer ? value : static_cast<intptr_t>(size),
                     nullPointer ? nullptr : chunk.data.get(), opt);
            break;
        }
        case effSetSpeakerArrangement: {
            const int32_t inChannels = in.byte() % 9;
            const int32_t outChannels = in.byte() % 9;
            Block input(kSpeakerArrangementHeaderBytes + sizeof(VstSpeakerProperties) * inChannels);
            Block output(kSpeakerArrangementHeaderBytes +
                         sizeof(VstSpeakerProperties) * outChannels);
            const int32_t type = in.anyInt();
            std::memcpy(input.data.get(), &type, sizeof type);
            std::memcpy(input.data.get() + 4, &inChannels, sizeof inChannels);
            std::memcpy(output.data.get(), &type, sizeof type);
            std::memcpy(output.data.get() + 4, &outChannels, sizeof outChannels);
            const uint8_t nulls = in.byte();
            value = (nulls & 1) ? 0 : reinterpret_cast<intptr_t>(input.data.get());
            dispatch(opcode, index, value, (nulls & 2) ? nullptr : output.data.get(), opt);
            break;
        }
        case effGetSpeakerArrangement: {
            VstSpeakerArrangement* input = nullptr;
            VstSpeakerArrangement* output = nullptr;
            const uint8_t nulls = in.byte();
            value = (nulls & 1) ? 0 : reinterpret_cast<intptr_t>(&input);
            dispatch(opcode, index, value, (nulls & 2) ? nullptr : &output, opt);
            for (VstSpeakerArrangement* arrangement : {input, output}) {
                if (arrangement) {
                    volatile int32_t channels = arrangement->numChannels;
                    static_cast<void>(channels);
                }
            }
            break;
        }
        case effProcessEvents:
        case effGetInputProperties:
        case effGetOutputProperties:
        case effOfflineNotify:
        case effOfflinePrepare:
        case effOfflineRun:
        case effProcessVarIo:
        case effVendorSpecific:
        case effGetParameterProperties:
        case effGetMidiProgramName:
        case effGetCurrentMidiProgram:
        case effGetMidiProgramCategory:
        case effGetMidiKeyName:
        case effBeginLoadBank:
        case effBeginLoadProgram: {
            Block record(kRecordBytes);
            dispatch(opcode, index, value, nullPointer ? nullptr : record.data.get(), opt);
            break;
        }
        default: {
            // Opcodes that take no pointer, and unknown ones: a host gives null, or (a faulty
            // one) some block the effect must not need.
            Block record(kRecordBytes);
            dispatch(opcode, index, value, nullPointer ? nullptr : record.data.get(), opt);
            break;
        }
        }
    }

    void rates() {
        switch (in.byte() % 3) {
        case 0:
            dispatch(effSetSampleRate, 0, 0, nullptr, in.anyFloat());
            break;
        case 1:
            dispatch(effSetBlockSize, 0, in.anyInt(), nullptr, 0.0f);
            break;
        default: {
            const int32_t size = in.anyInt();
            dispatch(effSetBlockSizeAndSampleRate, 0, size, nullptr, in.anyFloat());
            break;
        }
        }
    }

    void editor() {
        const uint8_t what = in.byte();
        ERect* rect = nullptr;
        dispatch(effEditGetRect, 0, 0, &rect, 0.0f);
        dispatch(effEditOpen, 0, 0, nullptr, 0.0f);
        for (int i = 0; i < (what & 3); ++i) {
            dispatch(effEditIdle, 0, 0, nullptr, 0.0f);
        }
        if (what & 4) {
            const int32_t character = in.anyInt();
            const intptr_t virtualKey = in.byte();
            const float modifiers = in.anyFloat();
            dispatch(effEditKeyDown, character, virtualKey, nullptr, modifiers);
            dispatch(effEditKeyUp, character, virtualKey, nullptr, modifiers);
        }
        if (what & 8) {
            dispatch(effSetEditKnobMode, 0, in.anyInt(), nullptr, 0.0f);
        }
        if (!(what & 16)) {
            dispatch(effEditClose, 0, 0, nullptr, 0.0f);
        }
    }

    // Rename the current program with any text, then read every name back.
    void programNames() {
        std::vector<char> source = in.text();
        Block name(source.size());
        std::memcpy(name.data.get(), source.data(), source.size());
        dispatch(effSetProgramName, 0, 0, name.data.get(), 0.0f);
        Block text(kTextBytes);
        dispatch(effGetProgramName, 0, 0, text.data.get(), 0.0f);
        requireTerminated(text, effGetProgramName);
        for (int32_t program = -1; program <= effect->numPrograms; ++program) {
            Block indexed(kTextBytes);
            dispatch(effGetProgramNameIndexed, program, 0, indexed.data.get(), 0.0f);
            requireTerminated(indexed, effGetProgramNameIndexed);
        }
    }

    // One processing call, its signal made from the input. The input reads the same whatever
    // the channel counts, so one seed serves both plug-ins.
    void process(bool accumulating) {
        int32_t frames;
        const uint8_t kind = in.byte();
        if (kind < 8) {
            frames = in.anyInt(); // negative and huge counts: nothing may be touched
            if (frames > kMaxFrames) {
                frames = 0;
            }
        } else {
            frames = static_cast<int32_t>(in.u16() % (kMaxFrames + 1));
        }
        if (framesPlayed + std::max(frames, 0) > kMaxFramesPerInput) {
            frames = 0;
        }
        framesPlayed += std::max(frames, 0);

        const std::size_t length = static_cast<std::size_t>(std::max(frames, 0));
        const int inputs = effect->numInputs;
        const int outputs = effect->numOutputs;
        const bool inPlace = (kind & 0x80) != 0;
        const bool prefilled = accumulating && !inPlace && (kind & 0x40) != 0;

        // Channel pointer arrays of exactly the declared counts, each channel its own block.
        std::vector<std::unique_ptr<float[]>> blocks;
        auto inPointers = std::make_unique<float*[]>(static_cast<std::size_t>(inputs));
        auto outPointers = std::make_unique<float*[]>(static_cast<std::size_t>(outputs));
        for (int c = 0; c < inputs; ++c) {
            blocks.push_back(std::make_unique<float[]>(length));
            inPointers[c] = blocks.back().get();
        }
        for (int c = 0; c < outputs; ++c) {
            if (inPlace && c < inputs) {
                outPointers[c] = inPointers[c];
                continue;
            }
            blocks.push_back(std::make_unique<float[]>(length));
            outPointers[c] = blocks.back().get();
            std::fill(outPointers[c], outPointers[c] + length, 0.0f);
        }
        fill(inPointers.get(), inputs, length);
        if (prefilled) {
            fill(outPointers.get(), outputs, length); // accumulating adds to what is there
        }

        trace("%s %d frames%s", accumulating ? "process" : "processReplacing", frames,
              inPlace ? " in place" : "");
        if (accumulating) {
            effect->process(effect, inPointers.get(), outPointers.get(), frames);
        } else {
            effect->processReplacing(effect, inPointers.get(), outPointers.get(), frames);
        }
    }

    // A signal: segments of silence, one value, tone, noise or clicks on the first channel, the
    // others derived from it, then single samples set to any value (NaN, infinities, huge,
    // subnormal).
    void fill(float** channels, int count, std::size_t length) {
        float* first = count > 0 ? channels[0] : nullptr;
        std::size_t at = 0;
        while (at < length) {
            const uint8_t kind = in.byte();
            std::size_t run = static_cast<std::size_t>(in.u16()) + 1;
            const float level = in.anyFloat();
            if (in.exhausted()) {
                run = length; // an exhausted input ends in one long segment
            }
            run = std::min(run, length - at);
            float* samples = first ? first + at : nullptr;
            for (std::size_t i = 0; i < run && samples; ++i) {
                switch (kind % 5) {
                case 0:
                    samples[i] = 0.0f;
                    break;
                case 1:
                    samples[i] = level;
                    break;
                case 2:
                    phase += 0.001 + (kind >> 3) * 0.01;
                    samples[i] = level * static_cast<float>(std::sin(phase));
                    break;
                case 3:
                    noise = noise * 1664525u + 1013904223u;
                    samples[i] = level * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                    break;
                default:
                    samples[i] = ((at + i) % 64 == 0) ? level : 0.0f;
                    break;
                }
            }
            at += run;
        }
        const uint8_t relation = in.byte();
        for (int c = 1; c < count; ++c) {
            for (std::size_t i = 0; i < length; ++i) {
                switch (relation % 4) {
                case 0:
                    channels[c][i] = first[i];
                    break;
                case 1:
                    channels[c][i] = -first[i];
                    break;
                case 2:
                    channels[c][i] = 0.5f * first[i];
                    break;
                default:
                    channels[c][i] = 0.0f;
                    break;
                }
            }
        }
        const int specials = in.byte() % 8;
        for (int i = 0; i < specials; ++i) {
            const uint16_t position = in.u16();
            const uint8_t channel = in.byte();
            const float value = in.anyFloat();
            if (count > 0 && length > 0) {
                channels[channel % count][position % length] = value;
            }
        }
    }

    Input& in;
    AEffect* effect = nullptr;
    long framesPlayed = 0;
    int effectsMade = 0;
    double phase = 0.0;
    uint32_t noise = 12345u;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* path = std::getenv("KESTRUNE_FUZZ_PLUGIN");
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "--plugin=", 9) == 0) {
            path = (*argv)[i] + 9;
        } else if (std::strcmp((*argv)[i], "--trace") == 0) {
            tracing = true;
        }
    }
    if (!path || !*path) {
        std::fprintf(stderr, "kestrune-fuzz: give the plug-in library as --plugin=PATH\n");
        std::exit(2);
    }
    library.path = path;
    // The library stays loaded for the whole run: its coverage counters live in it.
    library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        std::fprintf(stderr, "kestrune-fuzz: cannot load %s: %s\n", path, dlerror());
        std::exit(2);
    }
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = dlsym(library.handle, name)) {
            library.entry = reinterpret_cast<VstEntryProc>(symbol);
            break;
        }
    }
    if (!library.entry) {
        std::fprintf(stderr, "kestrune-fuzz: %s exports no plug-in entry\n", path);
        std::exit(2);
    }
    std::fprintf(stderr, "kestrune-fuzz: playing into %s\n", path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input input(data, size);
    Session session(input);
    session.run();
    return 0;
}
