// kestrune-snapshot run as a user runs it: programs and parameters by name or index as the
// renderer takes them, one-line errors for unknown ones, and plug-ins whose editor cannot be
// drawn on the software window system refused on one line, never a crash.
#include "Snapshot.h"
#include "ToolRunner.h"

#include "tests/host/PluginLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::render {
namespace {

using testhost::PluginLibrary;
using testing::runTool;
using testing::scratchFolder;
using testing::ToolResult;

std::string plugin(const std::string& target) {
    return PluginLibrary::builtPlugin(target);
}

std::vector<uint32_t> picture(const std::string& path) {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(snapshot::readPng(path, width, height, pixels)) << path;
    return pixels;
}

// ---- programs and parameters named as in the renderer ----

TEST(SnapshotTool, ProgramsAndParametersByNameOrIndexDrawTheSamePanel) {
    const std::string folder = scratchFolder("snapshot-names");
    const std::string st = plugin("Kestrune_ST");
    struct Case {
        const char* label;
        std::vector<std::string> byName;
        std::vector<std::string> byIndex;
    } cases[] = {
        {"program", {"--program", "sn gate"}, {"--program", "1"}},
        {"program_any_case", {"--program", "3X EXPAND"}, {"--program", "3"}},
        {"param", {"--param", "threshold=0.8"}, {"--param", "0=0.8"}},
        {"param_any_case", {"--param", "releasetime=0.7"}, {"--param", "3=0.7"}},
    };
    const std::string initPath = folder + "/init.png";
    ASSERT_EQ(runTool(KESTRUNE_SNAPSHOT_TOOL, {st, initPath}, folder).exitCode, 0);
    const std::vector<uint32_t> init = picture(initPath);
    for (const Case& run : cases) {
        const std::string named = folder + "/" + run.label + "-name.png";
        const std::string indexed = folder + "/" + run.label + "-index.png";
        std::vector<std::string> args = {st, named};
        args.insert(args.end(), run.byName.begin(), run.byName.end());
        ToolResult result = runTool(KESTRUNE_SNAPSHOT_TOOL, args, folder);
        ASSERT_EQ(result.exitCode, 0) << run.label << ": " << result.err;
        args = {st, indexed};
        args.insert(args.end(), run.byIndex.begin(), run.byIndex.end());
        result = runTool(KESTRUNE_SNAPSHOT_TOOL, args, folder);
        ASSERT_EQ(result.exitCode, 0) << run.label << ": " << result.err;
        const std::vector<uint32_t> byName = picture(named);
        EXPECT_EQ(byName, picture(indexed)) << run.label;
        // The setting took effect: the panel is not the untouched one.
        EXPECT_NE(byName, init) << run.label;
    }
}

// ---- failures: one line, non-zero exit, no crash ----

struct ErrorCase {
    const char* label;
    std::vector<std::string> args; // $ST is Kestrune_ST, $FOREIGN the foreign-editor plug-in
    const char* editorMode;        // KESTRUNE_TEST_EDITOR for the foreign-editor plug-in
    const char* expected;          // part of the one line
    bool crashReported = false;    // the plug-in faults; the tool reports it with its own code
};

void PrintTo(const ErrorCase& errorCase, std::ostream* out) {
    *out << errorCase.label;
}

class SnapshotToolErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SnapshotToolErrors, GiveOneLineAndFailingExit) {
    const ErrorCase& errorCase = GetParam();
    const std::string folder = scratchFolder(std::string("snapshot-errors-") + errorCase.label);
    std::vector<std::string> args;
    for (std::string arg : errorCase.args) {
        for (auto [token, value] :
             {std::pair<std::string, std::string>{"$ST", plugin("Kestrune_ST")},
              {"$FOREIGN", plugin("kestrune_foreign_editor_plugin")},
              {"$DIR", folder}}) {
            if (auto at = arg.find(token); at != std::string::npos) {
                arg.replace(at, token.size(), value);
            }
        }
        args.push_back(arg);
    }
    std::vector<std::string> environment = {std::string("KESTRUNE_TEST_EDITOR=") +
                                            errorCase.editorMode};
    if (errorCase.crashReported) {
        // The tool leaves at once from the fault; what the plug-in holds is not freed.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    }

    const ToolResult result = runTool(KESTRUNE_SNAPSHOT_TOOL, args, folder, environment);

    EXPECT_NE(result.exitCode, 0);
    EXPECT_LT(result.exitCode, 128) << "the tool crashed";
    ASSERT_EQ(result.errLines().size(), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("kestrune-snapshot: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(errorCase.expected), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotToolErrors,
    ::testing::Values(
        ErrorCase{"unknown_program", {"$ST", "$DIR/p.png", "--program", "nope"}, "", "no program"},
        ErrorCase{"program_index_too_big",
                  {"$ST", "$DIR/p.png", "--program", "4"},
                  "",
                  "program 4 does not exist"},
        ErrorCase{"unknown_param",
                  {"$ST", "$DIR/p.png", "--param", "loudness=0.8"},
                  "",
                  "no parameter named 'loudness'"},
        ErrorCase{"param_index_too_big",
                  {"$ST", "$DIR/p.png", "--param", "14=0.5"},
                  "",
                  "parameter 14 does not exist"},
        ErrorCase{"ambiguous_param",
                  {"$ST", "$DIR/p.png", "--param", "reserved param=0"},
                  "",
                  "ambiguous"},
        ErrorCase{"param_outside_range",
                  {"$ST", "$DIR/p.png", "--param", "threshold=2"},
                  "",
                  "outside 0..1"},
        ErrorCase{
            "param_without_value", {"$ST", "$DIR/p.png", "--param", "threshold"}, "", "NAME="},
        ErrorCase{"unknown_option", {"$ST", "$DIR/p.png", "--loud"}, "", "unknown option"},
        ErrorCase{"no_picture_name", {"$ST"}, "", "no picture file"},
        ErrorCase{"bad_drag", {"$ST", "$DIR/p.png", "--drag", "1,2"}, "", "--drag"},
        ErrorCase{"missing_plugin", {"$DIR/none.so", "$DIR/p.png"}, "", "does not exist"},
        ErrorCase{"no_editor", {"$FOREIGN", "$DIR/p.png"}, "none", "has no editor"},
        ErrorCase{"editor_refuses", {"$FOREIGN", "$DIR/p.png"}, "refuses", "did not open"},
        ErrorCase{"editor_without_size", {"$FOREIGN", "$DIR/p.png"}, "no-size", "gives no size"},
        ErrorCase{"editor_of_no_size", {"$FOREIGN", "$DIR/p.png"}, "zero-size", "unusable size"},
        ErrorCase{"editor_faults_opening",
                  {"$FOREIGN", "$DIR/p.png"},
                  "crashes",
                  "the plug-in crashed while opening its editor",
                  true}),
    [](const auto& info) { return std::string(info.param.label); });

// The foreign plug-in's editor that opens is drawn (nothing of it, but the tool succeeds), so
// the refusals above come from the editor's answers and not from the library itself.
TEST(SnapshotTool, AForeignEditorThatOpensGivesAPictureOfItsSize) {
    const std::string folder = scratchFolder("snapshot-foreign");
    const ToolResult result = runTool(KESTRUNE_SNAPSHOT_TOOL,
                                      {plugin("kestrune_foreign_editor_plugin"), folder + "/p.png"},
                                      folder, {"KESTRUNE_TEST_EDITOR=opens"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("200 x 120"), std::string::npos) << result.out;
}

} // namespace
} // namespace kestrune::render
