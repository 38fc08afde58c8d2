/*
 * Takes a picture of a plug-in's editor on the software window system. take() locks a mutex,
 * resets the software world, loads and starts the plug-in, applies the requested settings and
 * opens the editor in a host window. It may then process a tone and play scripted gestures before
 * it reads the editor window's pixels. Every host request passes through watchHost, which logs
 * opcodes into the result and, for a gesture pictured while held, reads the window at the first
 * idle request after the scripted moves run out. hostLog and heldPicture are file-level state that
 * take sets and watchHost reads. readPng and writePng convert between 0x00BBGGRR pixels and packed
 * RGB bytes with libpng's simplified API.
 */
#include "Snapshot.h"

#include "HostSystem.h"
#include "PluginHost.h"
#include "platform/soft/SoftPlatform.h"
#include "shell/VstInterface.h"

#include <cmath>
#include <mutex>
#include <png.h>

namespace kestrune::snapshot {

namespace pf = kestrune::platform;
namespace soft = kestrune::platform::soft;

namespace {

// Serializes take(): the software world, the host-request observer and the two globals below are
// process-wide, so two snapshots at once would share them.
std::mutex hostMutex;
// Points at the running snapshot's hostOpcodes while take() runs and is null otherwise, so
// requests made outside a snapshot are not logged.
std::vector<int32_t>* hostLog = nullptr;

// A picture to take during a control's tracking loop.
struct HeldPicture {
    pf::Window window = nullptr;
    pf::Point releaseAt{0, 0};
    std::vector<uint32_t>* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool pending = false;
};
// The one shared instance: take() fills it before a gesture that wants a held picture, and
// watchHost clears pending once it has read the pixels.
HeldPicture heldPicture;

// The editor's pixels: its window is the host window's child.
void readWindow(pf::Window hostWindow, int width, int height, std::vector<uint32_t>& pixels) {
    const std::vector<pf::Window> children = soft::childWindows(hostWindow);
    // An editor that made no child window of its own is read from the host window itself.
    pf::Window window = children.empty() ? hostWindow : children.front();
    // Row-major, index y * width + x, with the product taken in size_t.
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] = soft::windowPixel(window, x, y);
        }
    }
}

// Every request the plug-in makes of the host passes here before the host answers.
void watchHost(int32_t opcode) {
    // Version and idle requests are left out, so the log holds only the plug-in's other requests.
    if (hostLog && opcode != audioMasterVersion && opcode != audioMasterIdle) {
        hostLog->push_back(opcode);
    }
    // The control asks the host for idle time while it follows the mouse: once the scripted
    // moves are used up, take the picture and let the button go.
    if (opcode == audioMasterIdle && heldPicture.pending && soft::scriptStepsLeft() == 0) {
        readWindow(heldPicture.window, heldPicture.width, heldPicture.height, *heldPicture.pixels);
        heldPicture.pending = false;
        // The release at the gesture's end point carries no buttons, which ends the tracking loop
        // that asked for idle time.
        soft::setInput({heldPicture.releaseAt, 0, 10, 1});
    }
}

// Defaults let most calls pass only the opcode.
intptr_t dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// The largest editor a picture is taken of; a bigger size is a damaged answer.
constexpr int kMaxEditorSide = 8192;

// Feeds a 220 Hz sine at 44100 Hz, the rate take() sets, to every input channel in blocks of 512,
// and discards the output. Time counts from done + i, so the phase runs on across blocks. Frames
// round up to whole blocks: 0.5 s is 22050 frames, so 44 blocks (22528 frames) are processed.
void processTone(render::LoadedPlugin& plugin, double seconds, float amplitude) {
    constexpr int block = 512;
    std::vector<std::vector<float>> in(plugin.inputCount(), std::vector<float>(block));
    std::vector<std::vector<float>> out(plugin.outputCount(), std::vector<float>(block));
    std::vector<float*> inputs, outputs;
    for (auto& channel : in) {
        inputs.push_back(channel.data());
    }
    for (auto& channel : out) {
        outputs.push_back(channel.data());
    }
    const long frames = static_cast<long>(seconds * 44100.0);
    long done = 0;
    while (done < frames) {
        for (int i = 0; i < block; ++i) {
            const double t = static_cast<double>(done + i) / 44100.0;
            const float sample = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * t));
            for (auto& channel : in) {
                channel[i] = sample;
            }
        }
        plugin.process(inputs.data(), outputs.data(), block);
        done += block;
    }
}

} // namespace

// Each tick sends one editor idle call, moves the software clock on by 20 and handles the pending
// messages, in that order.
void idleEditor(AEffect* effect, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        dispatch(effect, effEditIdle);
        soft::advanceClock(20);
        soft::pumpMessages();
    }
}

void playGesture(const Gesture& gesture) {
    const uint32_t modifiers = gesture.shift ? soft::shiftKey : 0u;
    const uint32_t held = soft::leftButton | modifiers;
    auto at = [](int x, int y) { return pf::Point{kScreenX + x, kScreenY + y}; };
    // The press (posted to the window under the cursor as the first state applies), the moves the
    // control's tracking loop reads, and the release that ends it.
    std::vector<soft::InputState> script;
    // The press at `from`, with the left button and any shift held.
    script.push_back({at(gesture.fromX, gesture.fromY), held, 10, 2});
    // Fewer than one step counts as one, which keeps the division below from being by zero.
    const int steps = gesture.steps < 1 ? 1 : gesture.steps;
    for (int step = 1; step <= steps; ++step) {
        // Integer interpolation whose last step lands exactly on `to`: from 10 to 20 in 3 steps
        // gives 13, 16, 20.
        const int x = gesture.fromX + (gesture.toX - gesture.fromX) * step / steps;
        const int y = gesture.fromY + (gesture.toY - gesture.fromY) * step / steps;
        script.push_back({at(x, y), held, 10, 2});
    }
    // A gesture pictured while held gets no release here; watchHost posts it after reading the
    // window.
    if (!gesture.pictureWhileHeld) {
        script.push_back({at(gesture.toX, gesture.toY), modifiers, 10, 1});
    }
    soft::scriptInput(script);
    soft::pumpMessages();
    // Whatever the script did, this leaves the cursor at `to` with no button or modifier down.
    soft::setInput({at(gesture.toX, gesture.toY), 0, 0, 1});
    soft::pumpMessages();
}

bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // Setting the format after the header is read makes libpng convert any PNG to 8-bit RGB.
    image.format = PNG_FORMAT_RGB;
    // Row stride 0 below means tightly packed rows, which is the size PNG_IMAGE_SIZE gives.
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Red goes to the low byte and blue to the third, giving 0x00BBGGRR.
        pixels[i] = bytes[3 * i] | (bytes[3 * i + 1] << 8) | (bytes[3 * i + 2] << 16);
    }
    return true;
}

bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    // An empty picture or a pixel count that is not width × height is refused before any bytes are
    // built.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) {
        return false;
    }
    std::vector<uint8_t> bytes(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[3 * i] = pixels[i] & 0xFF;
        bytes[3 * i + 1] = (pixels[i] >> 8) & 0xFF;
        bytes[3 * i + 2] = (pixels[i] >> 16) & 0xFF;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

namespace {

// The program and parameter values the request names; false with error set for unknown ones.
bool applySettings(render::LoadedPlugin& plugin, const Request& request, std::string& error) {
    // Order matters: the numbered program, then numbered values, then the named program, then
    // named values. A named program therefore overrides a numbered one, and named values land
    // after any program change.
    if (request.program >= 0) {
        plugin.selectProgram(request.program);
    }
    for (const auto& [index, value] : request.params) {
        plugin.setParamValue(index, value);
    }
    if (!request.programKey.empty()) {
        int32_t index = render::findProgram(
            plugin.programCount(), [&](int32_t i) { return plugin.programName(i); },
            request.programKey, error);
        // findProgram has set error. The settings made before it stay applied.
        if (index < 0) {
            return false;
        }
        plugin.selectProgram(index);
    }
    for (const render::ParamSetting& setting : request.namedParams) {
        int32_t index = render::findParam(
            plugin.paramCount(), [&](int32_t i) { return plugin.paramName(i); }, setting.key,
            error);
        if (index < 0) {
            return false;
        }
        plugin.setParamValue(index, setting.value);
    }
    return true;
}

// Opens the editor in a host window sized to it, after the checks a careful host makes.
bool openEditor(AEffect* effect, pf::Window& hostWindow, int& width, int& height,
                std::string& error) {
    if (!(effect->flags & effFlagsHasEditor)) {
        error = "the plug-in has no editor";
        return false;
    }
    ERect* rect = nullptr;
    render::setCrashStage("asking its editor's size");
    dispatch(effect, effEditGetRect, 0, 0, &rect);
    // The rect stays null when the plug-in does not fill it in.
    if (!rect) {
        error = "the plug-in's editor gives no size";
        return false;
    }
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    // Both sides must lie in 1..kMaxEditorSide.
    if (width <= 0 || height <= 0 || width > kMaxEditorSide || height > kMaxEditorSide) {
        error = "the plug-in's editor gives an unusable size, " + std::to_string(width) + " x " +
                std::to_string(height);
        return false;
    }
    // The window sits at (kScreenX, kScreenY), the same origin playGesture adds to gesture points.
    hostWindow =
        soft::createHostWindow(pf::Rect{kScreenX, kScreenY, kScreenX + width, kScreenY + height});
    if (!hostWindow) {
        error = "cannot create a host window of " + std::to_string(width) + " x " +
                std::to_string(height);
        return false;
    }
    render::setCrashStage("opening its editor");
    // A zero answer means the editor did not attach to the window.
    if (dispatch(effect, effEditOpen, 0, 0, hostWindow) == 0) {
        error = "the plug-in's editor did not open in a window of the software window system "
                "(an editor made for a real X11 display cannot be drawn here)";
        return false;
    }
    return true;
}

} // namespace

Result take(const Request& request) {
    Result result;
    std::lock_guard<std::mutex> lock(hostMutex);
    // Each snapshot starts from a fresh software world, reset while the lock is held.
    soft::resetWorld();

    render::LoadedPlugin plugin;
    // The hooks go in before loading, so requests made during load are logged as well.
    hostLog = &result.hostOpcodes;
    render::observeHostRequests(watchHost);
    render::setCrashStage("loading");
    if (!plugin.load(request.pluginPath, result.error)) {
        render::observeHostRequests(nullptr);
        hostLog = nullptr;
        render::setCrashStage(nullptr);
        return result;
    }
    render::setCrashStage("opening");
    plugin.open();
    plugin.setSampleRate(44100.0f);
    plugin.setBlockSize(512);
    plugin.switchOn(true);
    AEffect* effect = plugin.effect();

    render::setCrashStage("taking the program and parameter settings");
    pf::Window hostWindow = nullptr;
    int width = 0;
    int height = 0;
    // Short-circuit: the editor is opened only if every setting applied, and either failure leaves
    // its error in the result.
    bool opened = applySettings(plugin, request, result.error) &&
                  openEditor(effect, hostWindow, width, height, result.error);
    if (opened) {
        render::setCrashStage("drawing its editor");
        soft::pumpMessages();
        idleEditor(effect, 2);
        if (request.toneSeconds > 0.0) {
            render::setCrashStage("processing");
            processTone(plugin, request.toneSeconds, request.toneAmplitude);
        }
        render::setCrashStage("following the gestures in its editor");
        std::vector<uint32_t> heldPixels;
        for (const Gesture& gesture : request.gestures) {
            if (gesture.pictureWhileHeld) {
                // The held pixels go into heldPixels. A later held gesture overwrites an earlier
                // one, so the last one wins.
                heldPicture =
                    HeldPicture{hostWindow,  {kScreenX + gesture.toX, kScreenY + gesture.toY},
                                &heldPixels, width,
                                height,      true};
            }
            playGesture(gesture);
            // Cleared even if the tracking loop never asked for idle time, so no stale request
            // reaches the next gesture.
            heldPicture.pending = false;
            idleEditor(effect, 1);
        }

        render::setCrashStage("drawing its editor");
        result.width = width;
        result.height = height;
        // A held picture takes precedence, and the final idle ticks run only when there is none.
        if (!heldPixels.empty()) {
            result.pixels = heldPixels;
        } else {
            idleEditor(effect, request.idleTicks);
            readWindow(hostWindow, width, height, result.pixels);
        }
        // With no output path the snapshot is ok once the pixels are read.
        result.ok = request.outputPng.empty() ||
                    writePng(request.outputPng, result.width, result.height, result.pixels);
        if (!result.ok) {
            result.error = "cannot write " + request.outputPng;
        }
        render::setCrashStage("closing its editor");
        dispatch(effect, effEditClose);
    }
    // Parameter values are collected even when the editor did not open, so they reflect the
    // applied settings.
    for (int32_t index = 0; index < plugin.paramCount(); ++index) {
        result.paramValues.push_back(plugin.paramValue(index));
    }
    render::setCrashStage("closing");
    plugin.unload();
    render::observeHostRequests(nullptr);
    hostLog = nullptr;
    render::setCrashStage(nullptr);
    return result;
}

} // namespace kestrune::snapshot
