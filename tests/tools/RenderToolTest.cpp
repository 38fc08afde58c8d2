// kestrune-render run as a user runs it: the one-line errors, the entry lookup, parameter and
// program selection, channel conversion, and renders of the deliverables compared with the same
// samples processed through the test host's own loader.
#include "ToolRunner.h"

#include "WavFile.h"
#include "tests/host/PluginLibrary.h"
#include "tests/host/RecordingHost.h"

#include <gtest/gtest.h>

#if KESTRUNE_RENDER_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::render {
namespace {

using testhost::PluginLibrary;
using testing::makeBurstSignal;
using testing::runTool;
using testing::scratchFolder;
using testing::ToolResult;

// Sample rate of every generated input, so 4410 frames are 0.1 s and 2 * kRate frames are 2 s.
constexpr int kRate = 44100;

// Path of a library the build produced for the named target.
std::string plugin(const std::string& target) {
    return PluginLibrary::builtPlugin(target);
}

// Runs the renderer binary named by KESTRUNE_RENDER_TOOL with the given arguments and returns its
// exit code and captured output streams.
ToolResult render(const std::vector<std::string>& args, const std::string& folder) {
    return runTool(KESTRUNE_RENDER_TOOL, args, folder);
}

// A write failure is recorded without stopping the test, and the path is returned either way, so
// the renderer then meets the missing file.
std::string writeInput(const std::string& folder, const std::string& name, const AudioBuffer& audio,
                       SampleEncoding encoding = SampleEncoding::Float32) {
    std::string path = folder + "/" + name;
    std::string error;
    EXPECT_TRUE(writeWavFile(path, audio, encoding, error)) << error;
    return path;
}

// On a read failure the failure is recorded and an empty buffer comes back.
AudioBuffer readOutput(const std::string& path) {
    AudioBuffer audio;
    std::string error;
    EXPECT_TRUE(readWavFile(path, audio, error)) << error;
    return audio;
}

// Index of the first differing sample, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // A length mismatch is reported as index 0 so that it can never look like a match (-1).
    if (a.size() != b.size()) {
        return 0;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The comparison is bitwise, so -0.0 against 0.0 counts as a difference, and NaN against
        // NaN with the same bits counts as equal; == would judge both pairs the other way.
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Reads the whole file as raw bytes; a missing file yields an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// ---- failures: one line, non-zero exit, no crash ----

// What a few refusals say differs where the build writes WAV files only.
#if KESTRUNE_RENDER_HAVE_SNDFILE
constexpr const char* kFloatIntoFlac = "cannot write 32 bit float samples (--format float) as FLAC";
// Only the part of the message that names the container is matched.
constexpr const char* kOpusAt44100 = "as OGG";
#else
constexpr const char* kFloatIntoFlac = "this build writes no '.flac' files (use .wav, .wave)";
constexpr const char* kOpusAt44100 = "this build writes no '.opus' files";
#endif

// One refusal the renderer must report on a single line.
struct ErrorCase {
    const char* label;
    // $IN is a good stereo file, $DIR the scratch folder, $LINK a symbolic link to $IN, $HARD a
    // hard link to it, $COPY a copy of the test effect.
    std::vector<std::string> args;
    // A substring that must appear somewhere in the single error line.
    const char* expected; // part of the one line
    // The renderer leaves a record it cannot trust alone, so the plug-in's object is never
    // freed: leak checkers in sanitizer builds are told so.
    bool leaksByDesign = false;
};

// Makes gtest print a failing case as its label instead of a byte dump.
void PrintTo(const ErrorCase& errorCase, std::ostream* out) {
    *out << errorCase.label;
}

class RenderToolErrors : public ::testing::TestWithParam<ErrorCase> {};

// Builds the scratch folder's files, replaces the $ tokens in the case's arguments, runs the
// renderer and checks the refusal: non-zero exit below 128, one stderr line with the expected
// text, nothing on stdout, and both files that are read left byte for byte as they were.
TEST_P(RenderToolErrors, GiveOneLineAndFailingExit) {
    const ErrorCase& errorCase = GetParam();
    std::string folder = scratchFolder(std::string("errors-") + errorCase.label);
    std::string input = writeInput(folder, "in.wav", makeBurstSignal(2, 4410, kRate, 1));
    // A six-channel file, a file with no frames and a text file named like a library give the
    // input and loader refusals something to refuse.
    writeInput(folder, "six.wav", makeBurstSignal(6, 441, kRate, 2));
    writeInput(folder, "empty.wav", makeBurstSignal(2, 0, kRate, 2));
    std::ofstream(folder + "/text.so") << "not a library\n";
    namespace fs = std::filesystem;
    std::error_code linkError;
    // The link target is relative, so it resolves to in.wav inside the folder; errors land in
    // linkError instead of throwing, and each following call overwrites it.
    fs::create_symlink("in.wav", folder + "/link.wav", linkError);
    const bool haveSymlink = !linkError;
    fs::create_hard_link(input, folder + "/hard.wav", linkError);
    const bool haveHardLink = !linkError;
    // A copy of the test effect gives $COPY a plug-in file that an output argument can name
    // without touching the build's own library.
    fs::copy_file(plugin("kestrune_test_effect"), folder + "/copy.so", linkError);
    std::vector<std::string> args;
    // Each argument is taken by value so the replacements never change the shared case.
    for (std::string arg : errorCase.args) {
        if ((arg.find("$LINK") != std::string::npos && !haveSymlink) ||
            (arg.find("$HARD") != std::string::npos && !haveHardLink)) {
            // The skip ends the test body at once, before the renderer is run.
            GTEST_SKIP() << "this file system makes no such link";
        }
        for (auto [token, value] : {std::pair<std::string, std::string>{"$IN", input},
                                    {"$DIR", folder},
                                    {"$LINK", folder + "/link.wav"},
                                    {"$HARD", folder + "/hard.wav"},
                                    {"$COPY", folder + "/copy.so"},
                                    {"$ST", plugin("Kestrune_ST")},
                                    {"$TEST", plugin("kestrune_test_effect")}}) {
            // Each token is replaced at its first occurrence only; "$DIR/o.wav" becomes the folder
            // path followed by "/o.wav".
            if (auto at = arg.find(token); at != std::string::npos) {
                arg.replace(at, token.size(), value);
            }
        }
        args.push_back(arg);
    }
    // Captured before the run so the checks afterwards can show that the run wrote over neither
    // the input nor the plug-in.
    const std::string inputBytes = fileBytes(input);
    const std::string pluginBytes = fileBytes(folder + "/copy.so");

    // Cases marked leaksByDesign run with ASAN_OPTIONS=detect_leaks=0 in the renderer's
    // environment.
    ToolResult result =
        runTool(KESTRUNE_RENDER_TOOL, args, folder,
                errorCase.leaksByDesign ? std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"}
                                        : std::vector<std::string>{});

    EXPECT_NE(result.exitCode, 0);
    // An exit code of 128 or more is treated as a crash, not as a refusal.
    EXPECT_LT(result.exitCode, 128) << "the renderer crashed";
    // Exactly one line on stderr.
    ASSERT_EQ(result.errLines().size(), 1u) << result.err;
    EXPECT_NE(result.err.find(errorCase.expected), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // Nothing that is read was written over.
    EXPECT_EQ(fileBytes(input), inputBytes);
    EXPECT_EQ(fileBytes(folder + "/copy.so"), pluginBytes);
}

// The lambda names each instance after its label, so a failure reads, for example,
// RenderToolErrors.GiveOneLineAndFailingExit/missing_plugin.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderToolErrors,
    ::testing::Values(
        ErrorCase{"missing_plugin", {"$DIR/nothing.so", "$IN", "$DIR/out.wav"}, "does not exist"},
        ErrorCase{"missing_input", {"$TEST", "$DIR/nothing.wav", "$DIR/out.wav"}, "cannot open"},
        ErrorCase{"input_not_audio", {"$TEST", "$DIR/text.so", "$DIR/out.wav"}, "text.so"},
        ErrorCase{"text_file_as_plugin", {"$DIR/text.so", "$IN"}, "not a loadable library"},
        ErrorCase{"library_without_entry",
                  {plugin("kestrune_not_a_plugin"), "$IN"},
                  "exports neither VSTPluginMain nor main"},
        ErrorCase{"wrong_magic", {plugin("kestrune_bad_magic_plugin"), "$IN"}, "wrong magic", true},
        ErrorCase{"plugin_crashes",
                  {plugin("kestrune_crashing_plugin"), "$IN", "$DIR/out.wav"},
                  "the plug-in crashed while rendering"},
        ErrorCase{"empty_input", {"$TEST", "$DIR/empty.wav", "$DIR/out.wav"}, "has no samples"},
        ErrorCase{"six_channels", {"$ST", "$DIR/six.wav", "$DIR/out.wav"}, "wrong channel count"},
        ErrorCase{"unknown_param", {"$TEST", "$IN", "--param", "Loudness=0.5"}, "no parameter"},
        ErrorCase{"param_index_too_big", {"$TEST", "$IN", "--param", "3=0.5"}, "does not exist"},
        ErrorCase{"param_outside_range", {"$TEST", "$IN", "--param", "Gain=1.5"}, "outside 0..1"},
        ErrorCase{"param_not_a_number", {"$TEST", "$IN", "--param", "Gain=loud"}, "not a number"},
        ErrorCase{"ambiguous_param", {"$ST", "$IN", "--param", "reserved param=0"}, "ambiguous"},
        ErrorCase{"unknown_program", {"$ST", "$IN", "--program", "nope"}, "no program named"},
        ErrorCase{"program_index_too_big", {"$ST", "$IN", "--program", "4"}, "does not exist"},
        ErrorCase{"zero_block", {"$TEST", "$IN", "--block", "0"}, "--block"},
        ErrorCase{"bad_plot_name", {"$TEST", "$IN", "$DIR/o.wav", "--plot", "$DIR/p.pdf"}, ".svg"},
        ErrorCase{"output_folder_missing", {"$TEST", "$IN", "$DIR/no/such/out.wav"}, "out.wav"},
        ErrorCase{"unknown_option", {"$TEST", "--loud"}, "unknown option"},
        // Outputs that are what the run reads, by any name.
        ErrorCase{"output_is_input", {"$TEST", "$IN", "$IN"}, "the output '"},
        ErrorCase{"output_is_input_by_another_path",
                  {"$TEST", "$IN", "$DIR/./in.wav"},
                  "is the input itself"},
        ErrorCase{"output_is_a_link_to_input", {"$TEST", "$IN", "$LINK"}, "is the input itself"},
        ErrorCase{"input_is_a_link_to_output", {"$TEST", "$LINK", "$IN"}, "is the input itself"},
        ErrorCase{"output_is_a_hard_link_to_input",
                  {"$TEST", "$HARD", "-o", "$IN"},
                  "is the input itself"},
        ErrorCase{"save_input_is_input",
                  {"$TEST", "$IN", "$DIR/o.wav", "--save-input", "$HARD"},
                  "the --save-input file"},
        ErrorCase{"plot_is_input",
                  {"$TEST", "$DIR/in.svg", "$DIR/o.wav", "--plot", "$DIR/in.svg"},
                  "the plot"},
        ErrorCase{"output_is_the_plugin", {"$COPY", "$IN", "$COPY"}, "is the plug-in itself"},
        ErrorCase{"output_and_save_input_are_one",
                  {"$TEST", "$IN", "$DIR/o.wav", "--save-input", "$DIR/o.wav"},
                  "are one file"},
        // Output names whose format cannot be written, and encodings a container cannot hold.
        ErrorCase{"unknown_extension", {"$TEST", "$IN", "$DIR/o.mp4"}, "no '.mp4' files (use .wav"},
        ErrorCase{"no_extension", {"$TEST", "$IN", "$DIR/out"}, "has no extension"},
        ErrorCase{"save_input_unknown_extension",
                  {"$TEST", "$IN", "$DIR/o.wav", "--save-input", "$DIR/fed.txt"},
                  "no '.txt' files"},
        ErrorCase{"unknown_format", {"$TEST", "$IN", "--format", "mp3"}, "--format must be"},
        ErrorCase{"float_into_flac",
                  {"$TEST", "$IN", "$DIR/o.flac", "--format", "float"},
                  kFloatIntoFlac},
        ErrorCase{"opus_at_44100", {"$TEST", "$IN", "$DIR/o.opus"}, kOpusAt44100}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- the output's format follows its name; --format chooses the samples ----

#if KESTRUNE_RENDER_HAVE_SNDFILE

struct WrittenFile {
    // The libsndfile format word, with the container in its type bits and the sample encoding in
    // its sub-format bits.
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    // Frames × channels samples, frame by frame.
    std::vector<float> interleaved;
};

// Reads a file through libsndfile rather than the tool's own WAV reader. On failure it records the
// failure and returns a zero-filled record, so the later checks fail instead of crashing.
WrittenFile readWithLibrary(const std::string& path) {
    WrittenFile written;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return written;
    }
    written.format = info.format;
    written.channels = info.channels;
    written.sampleRate = info.samplerate;
    // For 4410 stereo frames this sizes the buffer to 8820 floats.
    written.interleaved.resize(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(file, written.interleaved.data(), info.frames);
    sf_close(file);
    return written;
}

// The output name picks the container, args may add --format, and container and encoding are the
// libsndfile type and sub-format codes expected in the result.
struct FormatCase {
    const char* label;
    const char* outputName;
    std::vector<std::string> args;
    SampleEncoding inputEncoding;
    int container;
    int encoding;
    // Largest difference from the input times the gain: 0 for float, a step for PCM, negative
    // for lossy codecs (samples not compared).
    double tolerance;
};

void PrintTo(const FormatCase& formatCase, std::ostream* out) {
    *out << formatCase.label;
}

class RenderToolFormats : public ::testing::TestWithParam<FormatCase> {};

// Renders a test-effect pass at Gain=0.5, then reads the output through libsndfile and checks its
// container, encoding, channel count, rate and, unless the codec is lossy, each sample against
// half the input.
TEST_P(RenderToolFormats, ContainerFollowsTheNameAndSamplesTheFormatOption) {
    const FormatCase& formatCase = GetParam();
    std::string folder = scratchFolder(std::string("format-") + formatCase.label);
    AudioBuffer input = makeBurstSignal(2, 4410, kRate, 11);
    std::string inputPath = writeInput(folder, "in.wav", input, formatCase.inputEncoding);
    // Reading the file back makes the reference hold the input's quantised samples, so a PCM16
    // input is compared as 16-bit values and not as the original floats.
    input = readOutput(inputPath); // the samples exactly as the file holds them
    std::string outputPath = folder + "/" + formatCase.outputName;
    std::vector<std::string> args = {plugin("kestrune_test_effect"), inputPath, outputPath,
                                     "--param", "Gain=0.5"};
    args.insert(args.end(), formatCase.args.begin(), formatCase.args.end());

    ToolResult result = render(args, folder);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    WrittenFile written = readWithLibrary(outputPath);
    // The container is compared through the type mask and the encoding through the sub-format
    // mask; the hex format word is printed on a mismatch.
    EXPECT_EQ(written.format & SF_FORMAT_TYPEMASK, formatCase.container)
        << std::hex << written.format;
    EXPECT_EQ(written.format & SF_FORMAT_SUBMASK, formatCase.encoding)
        << std::hex << written.format;
    EXPECT_EQ(written.channels, 2);
    EXPECT_EQ(written.sampleRate, kRate);
    // Lossy codecs give no sample-exact output, so the test only checks that some samples were
    // decoded.
    if (formatCase.tolerance < 0.0) {
        EXPECT_FALSE(written.interleaved.empty());
        return;
    }
    ASSERT_EQ(written.interleaved.size(), input.frameCount() * 2);
    double largest = 0.0;
    for (std::size_t frame = 0; frame < input.frameCount(); ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            // The expected value is halved in float, as the effect's gain is, and then widened so
            // the difference is taken in double.
            double expected = input.channels[channel][frame] * 0.5f;
            largest =
                std::max(largest, std::fabs(written.interleaved[frame * 2 + channel] - expected));
        }
    }
    EXPECT_LE(largest, formatCase.tolerance);
}

// One quantisation step at a full scale of 1.0: 2^-15 for 16-bit and 2^-23 for 24-bit samples.
constexpr double kStep16 = 1.0 / 32768.0;
constexpr double kStep24 = 1.0 / 8388608.0;

// With no --format, WAV, AIFF, CAF, W64 and RF64 come out as 32-bit float and FLAC as 24-bit PCM;
// the upper-case .WAV case feeds a PCM16 file and still gets float, so the default does not follow
// the input.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderToolFormats,
    ::testing::Values(
        FormatCase{"wav", "o.wav", {}, SampleEncoding::Float32, SF_FORMAT_WAV, SF_FORMAT_FLOAT, 0},
        FormatCase{"wav_upper_case",
                   "O.WAV",
                   {},
                   SampleEncoding::Pcm16,
                   SF_FORMAT_WAV,
                   SF_FORMAT_FLOAT,
                   0},
        FormatCase{"flac",
                   "o.flac",
                   {},
                   SampleEncoding::Float32,
                   SF_FORMAT_FLAC,
                   SF_FORMAT_PCM_24,
                   kStep24},
        FormatCase{"flac_pcm16",
                   "o.flac",
                   {"--format", "pcm16"},
                   SampleEncoding::Float32,
                   SF_FORMAT_FLAC,
                   SF_FORMAT_PCM_16,
                   kStep16},
        FormatCase{
            "aiff", "o.aiff", {}, SampleEncoding::Float32, SF_FORMAT_AIFF, SF_FORMAT_FLOAT, 0},
        FormatCase{"aif_pcm24",
                   "o.aif",
                   {"--format", "pcm24"},
                   SampleEncoding::Float32,
                   SF_FORMAT_AIFF,
                   SF_FORMAT_PCM_24,
                   kStep24},
        FormatCase{"caf", "o.caf", {}, SampleEncoding::Float32, SF_FORMAT_CAF, SF_FORMAT_FLOAT, 0},
        FormatCase{"au_double",
                   "o.au",
                   {"--format", "double"},
                   SampleEncoding::Float32,
                   SF_FORMAT_AU,
                   SF_FORMAT_DOUBLE,
                   0},
        FormatCase{"w64", "o.w64", {}, SampleEncoding::Float32, SF_FORMAT_W64, SF_FORMAT_FLOAT, 0},
        FormatCase{
            "rf64", "o.rf64", {}, SampleEncoding::Float32, SF_FORMAT_RF64, SF_FORMAT_FLOAT, 0},
        FormatCase{
            "ogg", "o.ogg", {}, SampleEncoding::Float32, SF_FORMAT_OGG, SF_FORMAT_VORBIS, -1},
        FormatCase{"mp3",
                   "o.mp3",
                   {},
                   SampleEncoding::Float32,
                   SF_FORMAT_MPEG,
                   SF_FORMAT_MPEG_LAYER_III,
                   -1},
        FormatCase{"same_pcm24_into_wav",
                   "o.wav",
                   {"--format", "same"},
                   SampleEncoding::Pcm24,
                   SF_FORMAT_WAV,
                   SF_FORMAT_PCM_24,
                   kStep24},
        FormatCase{"same_pcm16_into_flac",
                   "o.flac",
                   {"--format", "same"},
                   SampleEncoding::Pcm16,
                   SF_FORMAT_FLAC,
                   SF_FORMAT_PCM_16,
                   kStep16},
        FormatCase{"pcm8_into_wav",
                   "o.wav",
                   {"--format", "pcm8"},
                   SampleEncoding::Float32,
                   SF_FORMAT_WAV,
                   SF_FORMAT_PCM_U8,
                   1.0 / 128.0}),
    [](const auto& info) { return std::string(info.param.label); });

// --format same keeps the input's encoding, in the container the output's name gives: Vorbis
// stays Vorbis in .ogg and is refused for .wav, which cannot hold it; 8-bit WAV becomes 8-bit
// FLAC.
TEST(RenderTool, SameEncodingIsKeptOrRefusedWhereTheContainerCannotHoldIt) {
    // Makes a Vorbis input by rendering the WAV through the test effect into in.ogg.
    std::string folder = scratchFolder("format-same-vorbis");
    std::string inputPath = writeInput(folder, "in.wav", makeBurstSignal(2, 4410, kRate, 12));
    std::string vorbisPath = folder + "/in.ogg";
    ASSERT_EQ(render({plugin("kestrune_test_effect"), inputPath, vorbisPath}, folder).exitCode, 0);

    ToolResult intoOgg =
        render({plugin("kestrune_test_effect"), vorbisPath, folder + "/o.ogg", "--format", "same"},
               folder);
    // Vorbis into .ogg with --format same succeeds and stays Vorbis.
    ASSERT_EQ(intoOgg.exitCode, 0) << intoOgg.err;
    EXPECT_EQ(readWithLibrary(folder + "/o.ogg").format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);

    ToolResult intoWav =
        render({plugin("kestrune_test_effect"), vorbisPath, folder + "/o.wav", "--format", "same"},
               folder);
    // The refusal exits with exactly 1 and a single line that names both the encoding and the
    // container.
    EXPECT_EQ(intoWav.exitCode, 1);
    ASSERT_EQ(intoWav.errLines().size(), 1u) << intoWav.err;
    EXPECT_NE(intoWav.err.find("cannot write Vorbis samples (--format same) as WAV"),
              std::string::npos)
        << intoWav.err;
    // A refused run leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(folder + "/o.wav"));

    // 8-bit PCM is unsigned in WAV and signed in FLAC: still the same encoding.
    std::string eightBitPath = folder + "/in8.wav";
    ASSERT_EQ(render({plugin("kestrune_test_effect"), inputPath, eightBitPath, "--format", "pcm8"},
                     folder)
                  .exitCode,
              0);
    // --format pcm8 into .wav yields libsndfile's unsigned 8-bit sub-format.
    ASSERT_EQ(readWithLibrary(eightBitPath).format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    ToolResult intoFlac = render(
        {plugin("kestrune_test_effect"), eightBitPath, folder + "/o8.flac", "--format", "same"},
        folder);
    ASSERT_EQ(intoFlac.exitCode, 0) << intoFlac.err;
    // The same file rendered into .flac with --format same comes out as signed 8-bit: the
    // sub-format code differs, but the sample width is kept.
    EXPECT_EQ(readWithLibrary(folder + "/o8.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8);
}

#endif

// ---- the entry is found whichever name the library exports ----

TEST(RenderTool, FindsEitherExportAndPrefersVstPluginMain) {
    // Each target exports a different entry name: only main, only VSTPluginMain, or both, and
    // where there are both, VSTPluginMain must be the one the tool uses.
    struct Case {
        const char* target;
        const char* entry;
    } cases[] = {{"kestrune_test_effect", "main"},
                 {"kestrune_test_effect_VSTPluginMain", "VSTPluginMain"},
                 {"kestrune_test_effect_both", "VSTPluginMain"}};
    std::string folder = scratchFolder("exports");
    for (const Case& entry : cases) {
        ToolResult result = render({plugin(entry.target), "--list"}, folder);
        EXPECT_EQ(result.exitCode, 0) << entry.target << ": " << result.err;
        // --list names the entry it used, as "(entry <name>)".
        EXPECT_NE(result.out.find(std::string("(entry ") + entry.entry + ")"), std::string::npos)
            << entry.target << ":\n"
            << result.out;
        EXPECT_NE(result.out.find("Kestrune test effect"), std::string::npos) << result.out;
    }
}

TEST(RenderTool, ListsIdentityParametersAndPrograms) {
    std::string folder = scratchFolder("list");
    // Together with --list, --program marks the selected program, which the "*" before "1  sn
    // gate" shows.
    ToolResult result = render({plugin("Kestrune_ST"), "--list", "--program", "sn gate"}, folder);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* expected :
         {"Kestrune-Expander ST v1.0.3", "Morvettle", "'QvSt' (0x51765374)", "2 in, 2 out",
          "ReleaseTime", "-30.00dB", "5321Hz", "Gate Mode", "*   1  sn gate", "3x Expand"}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
    }
}

// ---- parameters by name and by index ----

TEST(RenderTool, ParamByNameOrIndexScalesTheTestEffect) {
    std::string folder = scratchFolder("params");
    AudioBuffer input = makeBurstSignal(2, 3000, kRate, 3);
    std::string inputPath = writeInput(folder, "in.wav", input);
    // The parameter is set by its name, by the same name in another case, and by index 0; all
    // three must give the same result.
    for (const char* setting : {"Gain=0.25", "gain=0.25", "0=0.25"}) {
        std::string outputPath = folder + "/out.wav";
        ToolResult result = render(
            {plugin("kestrune_test_effect"), inputPath, outputPath, "--param", setting}, folder);
        ASSERT_EQ(result.exitCode, 0) << setting << ": " << result.err;
        AudioBuffer output = readOutput(outputPath);
        ASSERT_EQ(output.channelCount(), 2);
        for (int channel = 0; channel < 2; ++channel) {
            std::vector<float> expected = input.channels[channel];
            for (float& sample : expected) {
                // Exact equality is expected: the effect multiplies each float sample by the gain,
                // so its output is reproduced bit for bit here.
                sample *= 0.25f;
            }
            EXPECT_EQ(firstDifference(output.channels[channel], expected), -1)
                << setting << ", channel " << channel;
        }
    }
}

TEST(RenderTool, LaterParamSettingsWin) {
    std::string folder = scratchFolder("params-order");
    AudioBuffer input = makeBurstSignal(2, 600, kRate, 4);
    std::string inputPath = writeInput(folder, "in.wav", input);
    // The same parameter is set twice, first by name and then by index; the later value, 0.5, must
    // be the one applied.
    ToolResult result = render({plugin("kestrune_test_effect"), inputPath, folder + "/out.wav",
                                "--param", "Gain=0.25", "--param", "0=0.5"},
                               folder);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    AudioBuffer output = readOutput(folder + "/out.wav");
    EXPECT_EQ(output.channels[1][10], input.channels[1][10] * 0.5f);
}

// ---- channel conversion ----

TEST(RenderTool, MonoFileFeedsBothInputsOfAStereoPlugin) {
    std::string folder = scratchFolder("mono-into-stereo");
    AudioBuffer input = makeBurstSignal(1, 2000, kRate, 5);
    std::string inputPath = writeInput(folder, "in.wav", input);
    ToolResult result = render(
        {plugin("kestrune_test_effect"), inputPath, folder + "/out.wav", "--param", "Gain=0.5"},
        folder);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The channel conversion is reported on stderr even when the run succeeds.
    EXPECT_NE(result.err.find("mono input fed to all 2 inputs"), std::string::npos) << result.err;
    AudioBuffer output = readOutput(folder + "/out.wav");
    ASSERT_EQ(output.channelCount(), 2);
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<float> expected = input.channels[0];
        for (float& sample : expected) {
            sample *= 0.5f;
        }
        EXPECT_EQ(firstDifference(output.channels[channel], expected), -1) << channel;
    }
}

TEST(RenderTool, StereoFileIsMixedDownForAMonoPlugin) {
    std::string folder = scratchFolder("stereo-into-mono");
    AudioBuffer input = makeBurstSignal(2, 5000, kRate, 6);
    std::string inputPath = writeInput(folder, "in.wav", input);
    // --save-input writes the signal as it was fed to the plug-in, which is what the down-mix
    // check reads.
    ToolResult result = render({plugin("Kestrune_mono"), inputPath, folder + "/out.wav",
                                "--save-input", folder + "/fed.wav"},
                               folder);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("stereo input mixed to mono"), std::string::npos) << result.err;
    AudioBuffer fed = readOutput(folder + "/fed.wav");
    ASSERT_EQ(fed.channelCount(), 1);
    // Every 97th frame is checked, which spreads the checks over the whole 5000 frames.
    for (std::size_t i = 0; i < fed.frameCount(); i += 97) {
        // The mix adds the two channels in double, halves the sum and rounds once to float; the
        // saved file must match that rounding exactly.
        EXPECT_EQ(fed.channels[0][i],
                  static_cast<float>(
                      (static_cast<double>(input.channels[0][i]) + input.channels[1][i]) * 0.5))
            << i;
    }
    EXPECT_EQ(readOutput(folder + "/out.wav").channelCount(), 1);
}

// ---- the progress bar: on a terminal, for long files only ----

#ifndef _WIN32

TEST(RenderTool, ProgressBarOnlyOnATerminalAndForLongFiles) {
    // script(1) is needed to run the renderer on a pseudo-terminal; without it the test is
    // skipped.
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs script(1) to give the renderer a terminal";
    }
    struct Case {
        int seconds;
        bool terminal;
        bool bar;
    } cases[] = {{8, true, true}, {8, false, false}, {2, true, false}};
    std::string folder = scratchFolder("progress");
    for (const Case& run : cases) {
        std::string input =
            writeInput(folder, "in.wav", makeBurstSignal(2, run.seconds * kRate, kRate, 8));
        std::vector<std::string> args = {plugin("kestrune_test_effect"), input,
                                         folder + "/out.wav"};
        ToolResult result;
        if (run.terminal) {
            // script(1) runs the command on a pseudo-terminal and copies what it shows.
            std::string command = std::string(KESTRUNE_RENDER_TOOL);
            for (const std::string& arg : args) {
                // Each argument is single-quoted for the shell that script runs, so an argument
                // that holds a single quote would split.
                command += " '" + arg + "'";
            }
            // -q drops script's own messages, -e passes on the command's exit code and -c gives
            // the command; the transcript goes to /dev/null.
            result = runTool("script", {"-qec", command, "/dev/null"}, folder);
            // Under script, everything the terminal shows arrives on script's stdout, so it is
            // appended to err, where the bar is searched for.
            result.err += result.out;
        } else {
            result = render(args, folder);
        }
        EXPECT_EQ(result.exitCode, 0) << result.err;
        bool shown = result.err.find("rendering [") != std::string::npos;
        EXPECT_EQ(shown, run.bar) << run.seconds << " s, terminal " << run.terminal << ":\n"
                                  << result.err;
        if (run.bar) {
            EXPECT_NE(result.err.find("100%"), std::string::npos) << result.err;
        }
    }
}

#endif

// ---- the deliverables: the renderer's output equals processing through the loader ----

struct Setup {
    // The same settings given two ways: program and args go to the tool, and the index and value
    // pairs go to processDirectly.
    const char* program;
    std::vector<std::pair<int32_t, float>> params;
    std::vector<std::string> args;
};

// Processes audio through the library with the test host's loader, in blocks as given.
AudioBuffer processDirectly(const std::string& path, const AudioBuffer& input, int blockSize,
                            int32_t program, const std::vector<std::pair<int32_t, float>>& params) {
    // Runs the library without the renderer so its output can be compared sample for sample. On a
    // load failure it records the failure and returns an empty buffer.
    testhost::RecordingHost host;
    PluginLibrary library(path);
    AEffect* effect = library.create(testhost::RecordingHost::callback);
    AudioBuffer output;
    if (!effect) {
        ADD_FAILURE() << "cannot load " << path << ": " << library.error();
        return output;
    }
    // The calls follow the order open, sample rate, block size, program, parameters, and then
    // mainsChanged(1) to resume before any processing; suspend and close follow the last block.
    testhost::dispatch(effect, effOpen);
    testhost::dispatch(effect, effSetSampleRate, 0, 0, nullptr,
                       static_cast<float>(input.sampleRate));
    testhost::dispatch(effect, effSetBlockSize, 0, blockSize);
    testhost::dispatch(effect, effSetProgram, 0, program);
    for (auto [index, value] : params) {
        effect->setParameter(effect, index, value);
    }
    testhost::dispatch(effect, effMainsChanged, 0, 1);
    output.sampleRate = input.sampleRate;
    output.resize(effect->numOutputs, input.frameCount());
    // One pointer per plug-in input and output, re-aimed for each block.
    std::vector<float*> inputs(static_cast<std::size_t>(effect->numInputs));
    std::vector<float*> outputs(static_cast<std::size_t>(effect->numOutputs));
    // processReplacing takes non-const input pointers, so it is given a copy of the const input.
    std::vector<std::vector<float>> inputCopy = input.channels;
    // The last block may be short: 88200 frames in blocks of 511 are 172 full blocks and one of
    // 308 frames, while blocks of 700 divide them exactly.
    for (std::size_t start = 0; start < input.frameCount(); start += blockSize) {
        std::size_t count = std::min<std::size_t>(blockSize, input.frameCount() - start);
        // This assumes the file has numInputs channels; each pointer is the start of its channel
        // advanced by the block's first frame.
        for (int channel = 0; channel < effect->numInputs; ++channel) {
            inputs[channel] = inputCopy[channel].data() + start;
        }
        for (int channel = 0; channel < effect->numOutputs; ++channel) {
            outputs[channel] = output.channels[channel].data() + start;
        }
        effect->processReplacing(effect, inputs.data(), outputs.data(),
                                 static_cast<int32_t>(count));
    }
    testhost::dispatch(effect, effMainsChanged, 0, 0);
    testhost::dispatch(effect, effClose);
    return output;
}

// A plug-in, the channel count of its input file, the block size for both the tool and the direct
// run, the settings, and the input's sample encoding.
struct DeliverableCase {
    const char* target;
    int channels;
    int blockSize;
    Setup setup;
    SampleEncoding fileEncoding;
};

void PrintTo(const DeliverableCase& deliverable, std::ostream* out) {
    *out << deliverable.target << ", program " << deliverable.setup.program << ", blocks of "
         << deliverable.blockSize;
}

class RenderToolDeliverables : public ::testing::TestWithParam<DeliverableCase> {};

TEST_P(RenderToolDeliverables, OutputEqualsProcessingThroughTheLoader) {
    const DeliverableCase& deliverable = GetParam();
    // The folder name includes target, block size and encoding so that no two cases share files.
    std::string folder = scratchFolder(std::string("deliverable-") + deliverable.target + "-" +
                                       std::to_string(deliverable.blockSize) + "-" +
                                       std::to_string(static_cast<int>(deliverable.fileEncoding)));
    std::string inputPath =
        writeInput(folder, "in.wav", makeBurstSignal(deliverable.channels, 2 * kRate, kRate, 7),
                   deliverable.fileEncoding);
    // The loader gets the samples exactly as the file holds them.
    AudioBuffer input = readOutput(inputPath);
    std::string outputPath = folder + "/out.wav";
    std::vector<std::string> args = {plugin(deliverable.target),
                                     inputPath,
                                     outputPath,
                                     "--block",
                                     std::to_string(deliverable.blockSize),
                                     "--program",
                                     deliverable.setup.program};
    args.insert(args.end(), deliverable.setup.args.begin(), deliverable.setup.args.end());

    ToolResult result = render(args, folder);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    AudioBuffer rendered = readOutput(outputPath);
    // The program index for the direct run: "sn gate" is 1 and every other setup here is 2.
    int32_t program = std::string(deliverable.setup.program) == "sn gate" ? 1 : 2;
    AudioBuffer direct = processDirectly(plugin(deliverable.target), input, deliverable.blockSize,
                                         program, deliverable.setup.params);
    ASSERT_EQ(rendered.channelCount(), direct.channelCount());
    // The comparison means something only if the plug-in changed the signal.
    std::size_t changed = 0;
    // Counts channel-0 frames the plug-in changed; more than a quarter must differ, over 22050 of
    // the 88200 frames.
    for (std::size_t i = 0; i < input.frameCount(); ++i) {
        changed += rendered.channels[0][i] != input.channels[0][i];
    }
    EXPECT_GT(changed, input.frameCount() / 4);
    for (int channel = 0; channel < direct.channelCount(); ++channel) {
        // Bitwise equality for each channel: the renderer must reproduce exactly what the loader
        // produced with the same blocks and settings.
        EXPECT_EQ(firstDifference(rendered.channels[channel], direct.channels[channel]), -1)
            << "channel " << channel << "; rendered file: " << outputPath;
    }
}

const Setup kSnareGate{"sn gate", {}, {}};
// The direct pairs must match the tool's arguments: Duck=1 is given as index 10 with 1.0, and
// "5=0.25" as index 5 with 0.25.
const Setup kKickGateDuck{
    "kick gate", {{10, 1.0f}, {5, 0.25f}}, {"--param", "Duck=1", "--param", "5=0.25"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderToolDeliverables,
    ::testing::Values(
        DeliverableCase{"Kestrune_ST", 2, 512, kSnareGate, SampleEncoding::Float32},
        DeliverableCase{"Kestrune_ST", 2, 700, kKickGateDuck, SampleEncoding::Float32},
        DeliverableCase{"Kestrune_ST", 2, 1, kSnareGate, SampleEncoding::Pcm16},
        DeliverableCase{"Kestrune_mono", 1, 511, kSnareGate, SampleEncoding::Pcm24},
        DeliverableCase{"Kestrune_mono", 1, 4096, kKickGateDuck, SampleEncoding::Float32}),
    [](const auto& info) {
        // Test names join the target and the block size, as in Kestrune_ST_block512; no two cases
        // share both.
        return std::string(info.param.target) + "_block" + std::to_string(info.param.blockSize);
    });

} // namespace
} // namespace kestrune::render
