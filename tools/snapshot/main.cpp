// kestrune-snapshot: writes a picture of a plug-in's editor as the software window system draws
// it. Every failure is one line on the standard error stream and a non-zero exit.
#include "HostSystem.h"
#include "PluginSettings.h"
#include "Snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Two exit codes: fail() defaults to kExitFailure for errors from taking the picture, while every
// command-line error passes kExitUsage, so a caller can tell a bad invocation (2) from a failed
// snapshot (1).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: kestrune-snapshot PLUGIN OUT.png [options]\n"
    "\n"
    "Opens the editor of the VST 2 plug-in library PLUGIN in a window of the software window\n"
    "system, lets it idle and writes what it shows to OUT.png. Editors drawn on the software\n"
    "window system only: one that needs a real display (X11) is refused, and no plug-in is\n"
    "given the user's display.\n"
    "\n"
    "options:\n"
    "  --program N|NAME       select a program by index or name\n"
    "  --param NAME|INDEX=V   set a parameter to the normalised value V (0..1); repeatable,\n"
    "                         applied after --program, in the order given\n"
    "  --tone SECONDS:LEVEL   process a 220 Hz tone of that peak level before the picture\n"
    "  --click X,Y            click at X,Y in the editor\n"
    "  --drag X,Y:X,Y[:STEPS] press at the first point, move to the second, release\n"
    "  --shift                hold shift for the clicks and drags after it\n"
    "  --idle N               editor idle calls before the picture (default 30)\n"
    "  --help                 print this text\n";

// Ends the process through std::exit, so no caller continues after it and the parse loop needs no
// error paths of its own.
[[noreturn]] void fail(const std::string& message, int code = kExitFailure) {
    std::fprintf(stderr, "kestrune-snapshot: %s\n", message.c_str());
    std::exit(code);
}

// Rejects empty text, anything strtol leaves unread and anything outside low..high. For example,
// "30x" stops at 'x' and fails, and "30" with 0..100000 returns 30.
int wholeNumber(const std::string& option, const std::string& text, int low, int high) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || value < low || value > high) {
        fail(option + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", got '" + text + "'",
             kExitUsage);
    }
    return static_cast<int>(value);
}

} // namespace

int main(int argc, char** argv) {
    using kestrune::snapshot::Gesture;
    kestrune::snapshot::Request request;
    std::vector<std::string> positional;
    bool shift = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Consumes the following argument by advancing the loop's i, so a value is never read
        // again as an option. It fails with the usage code when the option is last on the line.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                fail(option + " needs a value", kExitUsage);
            }
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--shift") {
            shift = true;
        } else if (option == "--program") {
            request.programKey = value();
        } else if (option == "--param") {
            kestrune::render::ParamSetting setting;
            std::string error;
            if (!kestrune::render::parseParamSetting(value(), setting, error)) {
                fail(error, kExitUsage);
            }
            request.namedParams.push_back(setting);
        } else if (option == "--tone") {
            const std::string text = value();
            double seconds = 0.0;
            float level = 0.0f;
            char extra = 0;
            // The trailing %c catches leftovers: "2:0.5" yields 2 items, but "2:0.5x" yields 3 and
            // is refused. The negated range tests also reject NaN, because every comparison with
            // NaN is false.
            if (std::sscanf(text.c_str(), "%lf:%f%c", &seconds, &level, &extra) != 2 ||
                !(seconds >= 0.0 && seconds <= 600.0) || !(level >= 0.0f && level <= 100.0f)) {
                fail("--tone needs SECONDS:LEVEL (0 to 600 seconds, a level from 0), got '" + text +
                         "'",
                     kExitUsage);
            }
            request.toneSeconds = seconds;
            request.toneAmplitude = level;
        } else if (option == "--click") {
            const std::string text = value();
            Gesture gesture;
            char extra = 0;
            // As with --tone, a stray character after the numbers makes the count 3, which is
            // refused.
            if (std::sscanf(text.c_str(), "%d,%d%c", &gesture.fromX, &gesture.fromY, &extra) != 2) {
                fail("--click needs X,Y, got '" + text + "'", kExitUsage);
            }
            // A click is a drag whose two ends are the same point.
            gesture.toX = gesture.fromX;
            gesture.toY = gesture.fromY;
            gesture.shift = shift;
            request.gestures.push_back(gesture);
        } else if (option == "--drag") {
            const std::string text = value();
            Gesture gesture;
            char extra = 0;
            const int read =
                std::sscanf(text.c_str(), "%d,%d:%d,%d:%d%c", &gesture.fromX, &gesture.fromY,
                            &gesture.toX, &gesture.toY, &gesture.steps, &extra);
            // With only 4 items read, steps keeps the value Gesture starts with, and that value is
            // still range-checked.
            if ((read != 4 && read != 5) || gesture.steps < 1 || gesture.steps > 10000) {
                fail("--drag needs X,Y:X,Y or X,Y:X,Y:STEPS (1 to 10000 steps), got '" + text + "'",
                     kExitUsage);
            }
            gesture.shift = shift;
            request.gestures.push_back(gesture);
        } else if (option == "--idle") {
            request.idleTicks = wholeNumber(option, value(), 0, 100000);
        } else if (option.size() > 1 && option[0] == '-') {
            fail("unknown option '" + option + "' (see --help)", kExitUsage);
        } else {
            positional.push_back(option);
        }
    }
    // Exactly two names are needed, the plug-in and then the picture. Any other count fails with a
    // message that says which one is missing or that there are too many.
    if (positional.size() != 2) {
        fail(positional.empty()       ? "no plug-in given (see --help)"
             : positional.size() == 1 ? "no picture file given (see --help)"
                                      : "too many file names (see --help)",
             kExitUsage);
    }
    request.pluginPath = positional[0];
    request.outputPng = positional[1];

    // Pictures are drawn on the software window system only: a plug-in whose editor reaches
    // for a real display finds none and refuses (or faults, which is reported), rather than
    // opening windows on the user's screen or having Xlib end the process over a window id it
    // does not know.
    unsetenv("DISPLAY");
    kestrune::render::reportCrashesAs("kestrune-snapshot");

    // On failure the error from take() is reported through fail() with the default code 1. On
    // success the output path and the picture size are printed, for example "out.png: 640 x 480".
    const kestrune::snapshot::Result result = kestrune::snapshot::take(request);
    if (!result.ok) {
        fail(result.error);
    }
    std::printf("%s: %d x %d\n", request.outputPng.c_str(), result.width, result.height);
    return 0;
}
