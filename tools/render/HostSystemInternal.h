// What the shared and the per-system halves of the renderer's system layer share: the crash line.
#pragma once

namespace kestrune::render {

extern const char* volatile crashProgram;
// Writes "<program>: the plug-in crashed while <stage>" with async-signal-safe calls only.
void writeCrashLine();
// Writes text to the standard error stream unbuffered; async-signal-safe. One per system.
void writeToStandardError(const char* text);

} // namespace kestrune::render
