// The part of the renderer's system layer that is the same on every system: the crash line and
// its stage, and whether a file exists. The rest is in HostSystemPosix.cpp and
// HostSystemWin32.cpp, one of which is built.
#include "HostSystem.h"
#include "HostSystemInternal.h"

#include <sys/stat.h>

namespace kestrune::render {

namespace {
const char* volatile crashStage = "starting";
} // namespace

const char* volatile crashProgram = "kestrune-render";

// Only async-signal-safe calls: write the line piece by piece and leave at once.
void writeCrashLine() {
    const char* stage = crashStage;
    const char* withStage[] = {crashProgram, ": the plug-in crashed while ", stage, "\n"};
    const char* withoutStage[] = {crashProgram, ": crashed (an internal fault)\n", "", ""};
    for (const char* piece : stage ? withStage : withoutStage) {
        writeToStandardError(piece);
    }
}

void setCrashStage(const char* stage) {
    crashStage = stage;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

} // namespace kestrune::render
