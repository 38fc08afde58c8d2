// Reading and writing sound files. With libsndfile every format it knows is read (WAV, FLAC,
// AIFF, OGG, ...) and every format it writes is written; without it (the Windows build) the
// built-in WAV reader and writer stand in.
//
// An output's container follows its name's extension (.wav, .flac, .aiff or .aif, .ogg, .caf,
// .au, .w64, .rf64, .mp3, ...); the sample encoding is chosen apart from it: float where the
// container takes it (else the best it takes), a named encoding, or the input's own.
#pragma once

#include "AudioBuffer.h"

#include <string>

namespace kestrune::render {

// The sample encoding asked for (--format).
enum class SampleChoice {
    Best, // 32-bit float where the container takes it, else 24-bit, 16-bit PCM or its own codec
    Float32,
    Float64,
    Pcm8,
    Pcm16,
    Pcm24,
    Pcm32,
    SameAsInput // the input file's encoding, in the output's container
};

// Parses a --format name (float, double, pcm8, pcm16, pcm24, pcm32, same).
bool parseSampleChoice(const std::string& text, SampleChoice& choice);
// The names parseSampleChoice takes, for messages: "float, double, ..., same".
const char* sampleChoiceNames();

// A format an output file can be written in, chosen by chooseOutputFormat.
struct OutputFormat {
    int code = 0;                                      // the file library's own code (0: none)
    SampleEncoding encoding = SampleEncoding::Float32; // for the built-in WAV writer
    std::string description;                           // "FLAC, Signed 24 bit PCM"
};

// Which file library this build uses, for --help and messages ("libsndfile 1.2.0").
std::string audioFileBackendName();
// The output extensions this build writes, for --help: ".wav, .flac, ...".
std::string writableExtensions();

bool readAudioFile(const std::string& path, AudioBuffer& buffer, std::string& error);

// The format to write path in: the container its extension names, the encoding choice gives
// (source is the input, for SameAsInput), for channels at sampleRate. Fails with a one-line
// error when the extension is none this build writes or the container cannot hold the encoding,
// the channels or the rate. Nothing is written.
bool chooseOutputFormat(const std::string& path, SampleChoice choice, const AudioBuffer& source,
                        int channels, int sampleRate, OutputFormat& format, std::string& error);

bool writeAudioFile(const std::string& path, const AudioBuffer& buffer, const OutputFormat& format,
                    std::string& error);

// Writes buffer as 32-bit float samples in the container path's extension names (tools and tests
// that keep exact samples).
bool writeFloatAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error);

} // namespace kestrune::render
