/*
 * Reads and writes sound files, through libsndfile when KESTRUNE_RENDER_HAVE_SNDFILE is set and
 * through the WAV reader and writer of WavFile.h otherwise. An output's container comes from the
 * lower-cased extension of its path, looked up first in a table of aliases and then in
 * libsndfile's list of major formats. The sample encoding comes from a SampleChoice, turned into
 * an ordered list of library subtypes; each is tried by opening an output on a virtual sink that
 * writes nothing to disk. chooseOutputFormat has to run before writeAudioFile, because the
 * OutputFormat it fills holds the code or encoding the writer uses. readAudioFile stores the
 * input's encoding, code and description in the buffer so that a later SameAsInput choice can
 * reuse them.
 */
#include "AudioFile.h"

#include "WavFile.h"

#if KESTRUNE_RENDER_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace kestrune::render {

namespace {

struct ChoiceName {
    const char* name;
    SampleChoice choice;
};

// Best has no entry, so parseSampleChoice never yields it and nameOf answers "best" for it; the
// order here is also the order in which chooseOutputFormat lists the encodings a container takes.
constexpr ChoiceName kChoiceNames[] = {
    {"float", SampleChoice::Float32},   {"double", SampleChoice::Float64},
    {"pcm8", SampleChoice::Pcm8},       {"pcm16", SampleChoice::Pcm16},
    {"pcm24", SampleChoice::Pcm24},     {"pcm32", SampleChoice::Pcm32},
    {"same", SampleChoice::SameAsInput}};

const char* nameOf(SampleChoice choice) {
    for (const ChoiceName& entry : kChoiceNames) {
        if (entry.choice == choice) {
            return entry.name;
        }
    }
    return "best";
}

// The extension of a file name in lower case without its dot ("" when it has none).
std::string extensionOf(const std::string& path) {
    // A dot before the last slash belongs to a directory, so "out.d/mix" gives "", as does "mix."
    // with a trailing dot; "Out/Mix.WAV" gives "wav".
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot + 1 == path.size()) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// Builds the one-line error for an extension this build cannot write, e.g. "cannot write 'a.xyz':
// this build writes no '.xyz' files (use .wav, ...)".
std::string unwritableName(const std::string& path) {
    std::string extension = extensionOf(path);
    return "cannot write '" + path + "': " +
           (extension.empty() ? std::string("its name has no extension to choose the format by")
                              : "this build writes no '." + extension + "' files") +
           " (use " + writableExtensions() + ")";
}

} // namespace

// The match is exact and case-sensitive; choice is left untouched when nothing matches.
bool parseSampleChoice(const std::string& text, SampleChoice& choice) {
    for (const ChoiceName& entry : kChoiceNames) {
        if (text == entry.name) {
            choice = entry.choice;
            return true;
        }
    }
    return false;
}

// This text is kept in step with kChoiceNames by hand.
const char* sampleChoiceNames() {
    return "float, double, pcm8, pcm16, pcm24, pcm32 or same";
}

#if KESTRUNE_RENDER_HAVE_SNDFILE

namespace {

// Closing through the deleter means every early return below releases the library handle.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Only float, 16-bit and 24-bit PCM are told apart; every other subtype, 8-bit and 32-bit PCM
// included, maps to Other.
SampleEncoding encodingOfSubtype(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
        return SampleEncoding::Float32;
    case SF_FORMAT_PCM_16:
        return SampleEncoding::Pcm16;
    case SF_FORMAT_PCM_24:
        return SampleEncoding::Pcm24;
    default:
        return SampleEncoding::Other;
    }
}

std::string formatInfoName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    // The query needs no open file; when it fails or gives no name the text is "unknown".
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
        return info.name;
    }
    return "unknown";
}

// Splits a full code into its container and subtype parts and joins their names with ", ".
std::string describeFormat(int format) {
    return formatInfoName(format & SF_FORMAT_TYPEMASK) + ", " +
           formatInfoName(format & SF_FORMAT_SUBMASK);
}

// A container the output's extension names, with the encoding it is best written in when the
// extension says more than the container (.opus, .mp3).
struct Container {
    int major = 0;
    // Zero means the extension names no codec; only a Best choice uses a non-zero value.
    int preferredSubtype = 0;
};

// Extensions users write that libsndfile's own list names otherwise.
struct Alias {
    const char* extension;
    int major;
    int preferredSubtype;
};

// These are checked before the library's own list, so they win over it; a non-zero subtype pins
// the codec for Best, as .opus and .ogg share one container.
constexpr Alias kAliases[] = {{"aif", SF_FORMAT_AIFF, 0},
                              {"aifc", SF_FORMAT_AIFF, 0},
                              {"wave", SF_FORMAT_WAV, 0},
                              {"snd", SF_FORMAT_AU, 0},
                              {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
                              {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
                              {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
                              {"mp2", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_II}};

template <typename Visit>
void forEachMajor(Visit visit) {
    // On input info.format is the index; the library overwrites it with the major format code,
    // which findContainer then takes as the container. Entries without an extension are skipped.
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int index = 0; index < count; ++index) {
        SF_FORMAT_INFO info{};
        info.format = index;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension) {
            visit(info);
        }
    }
}

// Every subtype the library lists, in its own order; queries that fail are left out.
std::vector<int> allSubtypes() {
    std::vector<int> subtypes;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int index = 0; index < count; ++index) {
        SF_FORMAT_INFO info{};
        info.format = index;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) == 0) {
            subtypes.push_back(info.format);
        }
    }
    return subtypes;
}

bool findContainer(const std::string& extension, Container& container) {
    // An empty extension never matches, even if some entry had an empty one.
    if (extension.empty()) {
        return false;
    }
    for (const Alias& alias : kAliases) {
        if (extension == alias.extension) {
            container = {alias.major, alias.preferredSubtype};
            return true;
        }
    }
    bool found = false;
    forEachMajor([&](const SF_FORMAT_INFO& info) {
        // The first of several containers with one extension is the usual one (Microsoft WAV).
        if (!found && extension == info.extension) {
            container = {info.format, 0};
            found = true;
        }
    });
    return found;
}

// A file that swallows what it is given: opening an output on it tries everything the library
// checks when a file is created (container, encoding, channels, rate) without touching the disk.
struct DiscardSink {
    // position is where the next write lands; length is the furthest byte written so far.
    sf_count_t position = 0;
    sf_count_t length = 0;
};

sf_count_t sinkLength(void* data) {
    return static_cast<DiscardSink*>(data)->length;
}
sf_count_t sinkSeek(sf_count_t offset, int whence, void* data) {
    DiscardSink& sink = *static_cast<DiscardSink*>(data);
    // Seeking past the end is allowed and a negative target clamps to 0; length only grows when
    // bytes are written there.
    sf_count_t base = whence == SEEK_CUR ? sink.position : whence == SEEK_END ? sink.length : 0;
    sink.position = base + offset < 0 ? 0 : base + offset;
    return sink.position;
}
// Nothing is ever read back, so every read reports zero bytes.
sf_count_t sinkRead(void*, sf_count_t, void*) {
    return 0;
}
// Every write is reported as taken whole, so the library never sees a short write.
sf_count_t sinkWrite(const void*, sf_count_t count, void* data) {
    DiscardSink& sink = *static_cast<DiscardSink*>(data);
    sink.position += count;
    sink.length = sink.position > sink.length ? sink.position : sink.length;
    return count;
}
sf_count_t sinkTell(void* data) {
    return static_cast<DiscardSink*>(data)->position;
}

// Whether a file in format can be created; on failure reason is the library's.
bool canCreate(int format, int channels, int sampleRate, std::string* reason = nullptr) {
    // sf_format_check is the cheap test; when it fails, reason is set to empty, so callers print
    // no library text for it.
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) {
        if (reason) {
            *reason = "";
        }
        return false;
    }
    // sink is declared before file so it outlives it: closing the handle may still write a header
    // into the sink.
    SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    DiscardSink sink;
    SndfileHandle file(sf_open_virtual(&io, SFM_WRITE, &info, &sink));
    // With a null handle sf_strerror gives the error of the last failed open.
    if (!file && reason) {
        *reason = sf_strerror(nullptr);
    }
    return file != nullptr;
}

// The library's encodings for a choice, in the order tried (8-bit PCM is signed in some
// containers and unsigned in others).
std::vector<int> subtypesFor(SampleChoice choice, const AudioBuffer& source) {
    // Best falls out of the switch to the list at the end: float first, then 24-bit and 16-bit
    // PCM, then Vorbis and MP3 for containers that hold only a codec.
    switch (choice) {
    case SampleChoice::Float32:
        return {SF_FORMAT_FLOAT};
    case SampleChoice::Float64:
        return {SF_FORMAT_DOUBLE};
    case SampleChoice::Pcm8:
        return {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
    case SampleChoice::Pcm16:
        return {SF_FORMAT_PCM_16};
    case SampleChoice::Pcm24:
        return {SF_FORMAT_PCM_24};
    case SampleChoice::Pcm32:
        return {SF_FORMAT_PCM_32};
    case SampleChoice::SameAsInput:
        // A buffer with no library code, such as one read without libsndfile, falls back on its
        // sourceEncoding and, for anything other than 16-bit or 24-bit PCM, on float.
        if (source.sourceFormatCode != 0) {
            int subtype = source.sourceFormatCode & SF_FORMAT_SUBMASK;
            // 8-bit PCM is unsigned in WAV and signed elsewhere: the same samples either way.
            if (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8) {
                return {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
            }
            // Otherwise the input's exact subtype is reused, e.g. a 24-bit FLAC input gives
            // {SF_FORMAT_PCM_24}.
            return {subtype};
        }
        switch (source.sourceEncoding) {
        case SampleEncoding::Pcm16:
            return {SF_FORMAT_PCM_16};
        case SampleEncoding::Pcm24:
            return {SF_FORMAT_PCM_24};
        default:
            return {SF_FORMAT_FLOAT};
        }
    case SampleChoice::Best:
        break;
    }
    return {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS,
            SF_FORMAT_MPEG_LAYER_III};
}

} // namespace

std::string audioFileBackendName() {
    return sf_version_string();
}

// add drops repeats with a linear search; "wav" goes in first and the sort starts one element
// later, so it stays first and the rest come out alphabetical, e.g. ".wav, .aif, .aifc, ...".
std::string writableExtensions() {
    std::vector<std::string> extensions;
    auto add = [&](const std::string& extension) {
        for (const std::string& known : extensions) {
            if (known == extension) {
                return;
            }
        }
        extensions.push_back(extension);
    };
    add("wav");
    forEachMajor([&](const SF_FORMAT_INFO& info) { add(info.extension); });
    for (const Alias& alias : kAliases) {
        add(alias.extension);
    }
    std::sort(extensions.begin() + 1, extensions.end());
    std::string text;
    for (const std::string& extension : extensions) {
        text += (text.empty() ? "." : ", .") + extension;
    }
    return text;
}

bool readAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error) {
    // Probing with fopen first separates a missing or unreadable file from one that is not a sound
    // file.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        error = "cannot open '" + path + "'";
        return false;
    }
    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = "cannot read '" + path + "' as a sound file (" + sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        error = "'" + path + "' has no usable channels or sample rate";
        return false;
    }
    // The whole file is read at once: 48000 stereo frames take 96000 floats.
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    // Fewer frames than info.frames may come back; the buffer is sized to what was read, not to
    // what the header said.
    sf_count_t framesRead = sf_readf_float(file.get(), interleaved.data(), info.frames);
    if (framesRead < 0) {
        error = "cannot read the samples of '" + path + "'";
        return false;
    }
    std::size_t frames = static_cast<std::size_t>(framesRead);
    buffer.sampleRate = info.samplerate;
    buffer.resize(info.channels, frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < info.channels; ++channel) {
            // Interleaved samples sit at frame * channels + channel: in stereo, frame 2 of channel
            // 1 is element 5.
            buffer.channels[channel][frame] = interleaved[frame * info.channels + channel];
        }
    }
    buffer.sourceEncoding = encodingOfSubtype(info.format);
    buffer.sourceFormatCode = info.format;
    buffer.sourceFormatName = describeFormat(info.format);
    return true;
}

bool chooseOutputFormat(const std::string& path, SampleChoice choice, const AudioBuffer& source,
                        int channels, int sampleRate, OutputFormat& format, std::string& error) {
    Container container;
    // Nothing is tried until the extension names a container.
    if (!findContainer(extensionOf(path), container)) {
        error = unwritableName(path);
        return false;
    }
    std::vector<int> candidates = subtypesFor(choice, source);
    // For Best a pinned codec is the only candidate; otherwise the preferred list is followed by
    // every subtype, so any container gets something it takes. Subtypes already tried just fail
    // again.
    if (choice == SampleChoice::Best) {
        if (container.preferredSubtype != 0) {
            // The extension names the codec too (.opus, .mp3): that one or none.
            candidates = {container.preferredSubtype};
        } else {
            std::vector<int> rest = allSubtypes();
            candidates.insert(candidates.end(), rest.begin(), rest.end());
        }
    }
    // reason keeps the first non-empty library message, i.e. from the most preferred candidate
    // that got as far as the open.
    std::string reason;
    for (int subtype : candidates) {
        std::string why;
        // The full code is the container ORed with the subtype, e.g. SF_FORMAT_FLAC |
        // SF_FORMAT_PCM_24.
        if (canCreate(container.major | subtype, channels, sampleRate, &why)) {
            format.code = container.major | subtype;
            format.encoding = encodingOfSubtype(subtype);
            format.description = describeFormat(format.code);
            return true;
        }
        if (reason.empty()) {
            reason = why;
        }
    }
    std::string containerName = formatInfoName(container.major);
    if (choice == SampleChoice::Best) {
        error = "cannot write " + std::to_string(channels) + " channels at " +
                std::to_string(sampleRate) + " Hz as " + containerName + " ('" + path + "')" +
                (reason.empty() ? "" : ": " + reason);
        return false;
    }
    // Which named encodings this container would take, to say what to ask for instead.
    std::string takes;
    // For a named choice, every other named encoding is probed with the same channels and rate so
    // the error can say what would work; one success among a choice's subtypes (signed or unsigned
    // 8-bit) is enough.
    for (const ChoiceName& entry : kChoiceNames) {
        if (entry.choice == SampleChoice::SameAsInput) {
            continue;
        }
        for (int subtype : subtypesFor(entry.choice, source)) {
            if (canCreate(container.major | subtype, channels, sampleRate)) {
                takes += (takes.empty() ? "" : ", ") + std::string(entry.name);
                break;
            }
        }
    }
    // Every branch of subtypesFor returns at least one subtype, so front() names the first
    // encoding asked for.
    std::string samples = formatInfoName(candidates.front());
    error = "cannot write " + samples + " samples (--format " + nameOf(choice) + ") as " +
            containerName + " ('" + path + "')" + (reason.empty() ? "" : ": " + reason) + "; " +
            (takes.empty() ? "leave --format out for this container"
                           : "this container takes --format " + takes);
    return false;
}

bool writeAudioFile(const std::string& path, const AudioBuffer& buffer, const OutputFormat& format,
                    std::string& error) {
    SF_INFO info{};
    info.samplerate = buffer.sampleRate;
    info.channels = buffer.channelCount();
    info.format = format.code;
    // The format may have been chosen for other channels or a different rate than this buffer has,
    // so it is checked again here.
    if (!sf_format_check(&info)) {
        error = "cannot write " + std::to_string(info.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz as " + describeFormat(info.format);
        return false;
    }
    SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = "cannot create '" + path + "' (" + sf_strerror(nullptr) + ")";
        return false;
    }
    // Out-of-range samples are clipped in integer formats, not wrapped around.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::size_t frames = buffer.frameCount();
    // The inverse of readAudioFile's loop: channel vectors are interleaved frame by frame into one
    // float block.
    std::vector<float> interleaved(frames * static_cast<std::size_t>(info.channels));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < info.channels; ++channel) {
            interleaved[frame * info.channels + channel] = buffer.channels[channel][frame];
        }
    }
    sf_count_t written =
        sf_writef_float(file.get(), interleaved.data(), static_cast<sf_count_t>(frames));
    // A write shorter than the buffer counts as failure, with the library's message for this file.
    if (written != static_cast<sf_count_t>(frames)) {
        error = "cannot write '" + path + "' (" + sf_strerror(file.get()) + ")";
        return false;
    }
    return true;
}

#else

std::string audioFileBackendName() {
    return "built-in WAV reader and writer";
}

std::string writableExtensions() {
    return ".wav, .wave";
}

// The hint is added only when readWavFile's error contains "is not a WAV file", so that text must
// stay as readWavFile writes it.
bool readAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error) {
    if (!readWavFile(path, buffer, error)) {
        if (error.find("is not a WAV file") != std::string::npos) {
            error += " (this build reads WAV files only)";
        }
        return false;
    }
    return true;
}

// Channels and rate are ignored here; Float64, Pcm8 and Pcm32 fall to the default and fail, as
// does SameAsInput when the input's encoding is Other.
bool chooseOutputFormat(const std::string& path, SampleChoice choice, const AudioBuffer& source,
                        int, int, OutputFormat& format, std::string& error) {
    std::string extension = extensionOf(path);
    if (extension != "wav" && extension != "wave") {
        error = unwritableName(path);
        return false;
    }
    SampleEncoding encoding = SampleEncoding::Other;
    switch (choice) {
    case SampleChoice::Best:
    case SampleChoice::Float32:
        encoding = SampleEncoding::Float32;
        break;
    case SampleChoice::Pcm16:
        encoding = SampleEncoding::Pcm16;
        break;
    case SampleChoice::Pcm24:
        encoding = SampleEncoding::Pcm24;
        break;
    case SampleChoice::SameAsInput:
        encoding = source.sourceEncoding;
        break;
    default:
        break;
    }
    if (encoding == SampleEncoding::Other) {
        error = std::string("this build writes WAV samples as float, pcm16 or pcm24 only, not ") +
                (choice == SampleChoice::SameAsInput ? "as the input's " + source.sourceFormatName
                                                     : std::string(nameOf(choice)));
        return false;
    }
    // No library code exists in this build; the WAV writer goes by encoding alone.
    format.code = 0;
    format.encoding = encoding;
    format.description = encoding == SampleEncoding::Float32 ? "WAV, 32 bit float"
                         : encoding == SampleEncoding::Pcm16 ? "WAV, Signed 16 bit PCM"
                                                             : "WAV, Signed 24 bit PCM";
    return true;
}

bool writeAudioFile(const std::string& path, const AudioBuffer& buffer, const OutputFormat& format,
                    std::string& error) {
    return writeWavFile(path, buffer, format.encoding, error);
}

#endif

// Uses the buffer's own channels and rate; the && keeps anything from being written when no float
// format fits the extension.
bool writeFloatAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error) {
    OutputFormat format;
    return chooseOutputFormat(path, SampleChoice::Float32, buffer, buffer.channelCount(),
                              buffer.sampleRate, format, error) &&
           writeAudioFile(path, buffer, format, error);
}

} // namespace kestrune::render
