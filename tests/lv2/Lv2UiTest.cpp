// The LV2 editor in a small LV2 UI host of our own on a real X server (Xvfb, started for the
// test program by cmake/with-xvfb.sh): the UI embeds the panel in the host's window, draws the
// golden init panel, writes the release port (with touch begin and end) when an XTest drag turns
// the release knob, and follows the host's port events at its next idle call. Every wait is for a
// condition with a deadline.
// GoogleTest first: Xlib's macros (None, Bool, Status) would break its declarations.
#include <gtest/gtest.h>

#include "lv2/PortTable.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

std::string outputPath(const std::string& name) {
    return std::string(KESTRUNE_TEST_OUTPUT_DIR) + "/" + name;
}

// ---- pictures: 0x00BBGGRR per pixel, rows top to bottom ----

bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16);
    }
    return true;
}

void writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> bytes(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        bytes[4 * i] = pixels[i] & 0xFF;
        bytes[4 * i + 1] = (pixels[i] >> 8) & 0xFF;
        bytes[4 * i + 2] = (pixels[i] >> 16) & 0xFF;
        bytes[4 * i + 3] = 0xFF;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr);
}

// ---- the UI host ----

struct PortWrite {
    uint32_t port;
    float value;
};

struct Touch {
    uint32_t port;
    bool grabbed;
};

// What the UI asked of the host. The UI calls on the thread that runs its idle call; the counts
// may be read from another (the test's input thread).
struct HostRecord {
    std::vector<PortWrite> writes;
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> sizes;
    std::atomic<int> writeCount{0};
    std::atomic<int> touchBegins{0};
    std::atomic<int> touchEnds{0};
};

void writePort(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
               const void* buffer) {
    auto* record = static_cast<HostRecord*>(controller);
    if (protocol == 0 && size == sizeof(float)) {
        float value = 0.0f;
        std::memcpy(&value, buffer, sizeof value);
        record->writes.push_back({port, value});
        ++record->writeCount;
    }
}

void touchPort(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    auto* record = static_cast<HostRecord*>(handle);
    record->touches.push_back({port, grabbed});
    ++(grabbed ? record->touchBegins : record->touchEnds);
}

int resizeUi(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<HostRecord*>(handle)->sizes.push_back({width, height});
    return 0;
}

struct UiCase {
    const char* binary;
    const char* uiUri;
    const char* pluginUri;
    const char* golden;
};

std::ostream& operator<<(std::ostream& out, const UiCase& c) {
    return out << c.binary;
}

const UiCase kUis[] = {
    {lv2::kStereoUiBinary, lv2::kStereoUiUri, lv2::kStereoUri, "init-stereo"},
    {lv2::kMonoUiBinary, lv2::kMonoUiUri, lv2::kMonoUri, "init-mono"},
};

class Lv2UiTest : public ::testing::TestWithParam<UiCase> {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server (the test runs under cmake/with-xvfb.sh)";
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 400, 260, 0, 0,
                                   0x404040);
        XMapWindow(display, host);
        XSync(display, False);

        const std::string path = std::string(KESTRUNE_LV2_BUNDLE_DIR) + "/" + GetParam().binary;
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        ASSERT_STREQ(descriptor->URI, GetParam().uiUri);
        ASSERT_EQ(entry(1), nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
    }

    void TearDown() override {
        if (ui != nullptr) {
            descriptor->cleanup(ui);
        }
        if (library != nullptr) {
            dlclose(library);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // Instantiates as a host does: parent, idle interface, touch and resize, then every input
    // control's value and the gain output as port events.
    void open() {
        touchFeature = {&record, touchPort};
        resizeFeature = {&record, resizeUi};
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(host))};
        idleFeature = {LV2_UI__idleInterface, nullptr};
        touchEntry = {LV2_UI__touch, &touchFeature};
        resizeEntry = {LV2_UI__resize, &resizeFeature};
        const LV2_Feature* features[] = {&parentFeature, &idleFeature, &touchEntry, &resizeEntry,
                                         nullptr};
        const std::string bundle = std::string(KESTRUNE_LV2_BUNDLE_DIR) + "/";
        ui = descriptor->instantiate(descriptor, GetParam().pluginUri, bundle.c_str(), writePort,
                                     &record, &widget, features);
        ASSERT_NE(ui, nullptr);
        sendPort(lv2::kKeyPort, 0.0f);
        for (int s = 0; s < lv2::kSettingCount; ++s) {
            sendPort(lv2::kFirstSettingPort + s, lv2::portDefault(s));
        }
        sendPort(lv2::kGainPort, lv2::kRangeFloorDb);
    }

    void sendPort(int port, float value) {
        descriptor->port_event(ui, static_cast<uint32_t>(port), sizeof value, 0, &value);
    }

    // The panel as the server shows it (the UI's own window).
    std::vector<uint32_t> panel(int& width, int& height) {
        std::vector<uint32_t> pixels;
        width = height = 0;
        XWindowAttributes attributes{};
        const auto window = static_cast<::Window>(reinterpret_cast<uintptr_t>(widget));
        if (window == 0 || !XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable) {
            return pixels;
        }
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return pixels;
        }
        width = attributes.width;
        height = attributes.height;
        pixels.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // TrueColor 0x00RRGGBB to 0x00BBGGRR
                pixels[static_cast<std::size_t>(y) * width + x] =
                    ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // Idle calls until the condition holds or the deadline passes.
    bool idleUntil(const std::function<bool()>& condition) {
        const auto end = Clock::now() + kDeadline;
        while (Clock::now() < end) {
            EXPECT_EQ(idle->idle(ui), 0);
            if (condition()) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    ::Window uiWindow() const { return static_cast<::Window>(reinterpret_cast<uintptr_t>(widget)); }

    // The windows at the top of the screen.
    std::vector<::Window> topLevels() const {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<::Window> out;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            out.assign(children, children + count);
            if (children != nullptr) {
                XFree(children);
            }
        }
        return out;
    }

    Display* display = nullptr;
    ::Window host = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    HostRecord record;
    LV2UI_Touch touchFeature{};
    LV2UI_Resize resizeFeature{};
    LV2_Feature parentFeature{}, idleFeature{}, touchEntry{}, resizeEntry{};
};

TEST_P(Lv2UiTest, ThePanelInTheHostWindowIsTheGoldenInitPanel) {
    open();
    ASSERT_NE(uiWindow(), 0u) << "the UI names its window";
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(display, uiWindow(), &root, &parent, &children, &count), 0);
    if (children != nullptr) {
        XFree(children);
    }
    EXPECT_EQ(parent, host) << "embedded in the host's window";
    ASSERT_EQ(record.sizes.size(), 1u);
    EXPECT_EQ(record.sizes[0], std::make_pair(340, 190));

    int goldenWidth = 0, goldenHeight = 0;
    std::vector<uint32_t> golden;
    const std::string goldenFile =
        std::string(KESTRUNE_SOURCE_DIR) + "/tests/editor/golden/" + GetParam().golden + ".png";
    ASSERT_TRUE(readPng(goldenFile, goldenWidth, goldenHeight, golden)) << goldenFile;

    int width = 0, height = 0;
    std::vector<uint32_t> shown;
    const bool same = idleUntil([&] {
        shown = panel(width, height);
        return width == goldenWidth && height == goldenHeight && shown == golden;
    });
    if (!same && !shown.empty()) {
        const std::string drawn = outputPath(std::string("lv2-ui-") + GetParam().golden + ".png");
        writePng(drawn, width, height, shown);
        ADD_FAILURE() << "the panel differs from " << goldenFile << "; drawn: " << drawn;
    }
    EXPECT_TRUE(same) << width << " x " << height;
    EXPECT_TRUE(record.writes.empty()) << "nothing moved, nothing written";
}

TEST_P(Lv2UiTest, DraggingTheReleaseKnobWritesTheReleasePortWithTouch) {
    open();
    int width = 0, height = 0;
    ASSERT_TRUE(idleUntil([&] { return !panel(width, height).empty(); }));

    // The release knob (180, 70)-(210, 100) in the panel, pressed at its centre.
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, uiWindow(), DefaultRootWindow(display), 195, 85, &rootX, &rootY,
                          &child);
    const uint32_t releasePort = lv2::kFirstSettingPort + 3;
    ASSERT_STREQ(lv2::kSettings[3].symbol, "release");

    // The knob follows the mouse inside the UI's idle call (its drag loop asks the server where
    // the pointer is, and the call returns only when the button is up), so the input comes from
    // a thread of its own, on its own connection: the moves once the press has begun the edit,
    // the release once the moves have been written.
    std::atomic<bool> released{false};
    bool began = false;
    bool wrote = false;
    std::thread input([&] {
        Display* mouse = XOpenDisplay(nullptr);
        if (mouse != nullptr) {
            auto waitFor = [&](const std::function<bool()>& condition) {
                const auto end = Clock::now() + kDeadline;
                while (!condition() && Clock::now() < end) {
                    std::this_thread::yield();
                }
                return condition();
            };
            XTestFakeMotionEvent(mouse, -1, rootX, rootY, CurrentTime);
            XTestFakeButtonEvent(mouse, 1, True, CurrentTime);
            XFlush(mouse);
            began = waitFor([&] { return record.touchBegins.load() > 0; });
            // Up and to the right, to (225, 60) of the panel, as the VST 2 editor tests drag.
            for (int step = 1; began && step <= 6; ++step) {
                XTestFakeMotionEvent(mouse, -1, rootX + 5 * step, rootY - 25 * step / 6,
                                     CurrentTime);
                XFlush(mouse);
            }
            wrote = began && waitFor([&] { return record.writeCount.load() > 0; });
            XTestFakeButtonEvent(mouse, 1, False, CurrentTime);
            XFlush(mouse);
            XCloseDisplay(mouse);
        }
        released = true;
    });
    const bool ended = idleUntil([&] { return released.load() && record.touchEnds.load() > 0; });
    input.join();
    ASSERT_FALSE(record.touches.empty());
    EXPECT_EQ(record.touches.front().port, releasePort);
    EXPECT_TRUE(record.touches.front().grabbed);
    EXPECT_EQ(record.touches.back().port, releasePort);
    EXPECT_FALSE(record.touches.back().grabbed);
    ASSERT_FALSE(record.writes.empty());
    EXPECT_GT(record.writes.back().value, lv2::portDefault(3)) << "turned up";
    EXPECT_TRUE(began) << "touch begin on the release port";
    EXPECT_TRUE(wrote) << "a release value above the default written";
    EXPECT_TRUE(ended) << "touch end on the release port";
    for (const PortWrite& w : record.writes) {
        EXPECT_EQ(w.port, releasePort) << "only the release port is written";
        EXPECT_GE(w.value, lv2::portMinimum(3));
        EXPECT_LE(w.value, lv2::portMaximum(3));
        // Written in the unit, as a value the DSP maps back exactly.
        EXPECT_EQ(lv2::portValueFor(3, lv2::valueFromUnit(3, w.value)), w.value);
    }
}

TEST_P(Lv2UiTest, ClickingKeyListenWritesItsToggleOn) {
    open();
    int width = 0, height = 0;
    ASSERT_TRUE(idleUntil([&] { return !panel(width, height).empty(); }));
    // The KeyListen button, at (31, 153) of the panel: press and release, no drag.
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, uiWindow(), DefaultRootWindow(display), 31, 153, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    const uint32_t keyListenPort = lv2::kFirstSettingPort + 6;
    ASSERT_STREQ(lv2::kSettings[6].symbol, "key_listen");
    EXPECT_TRUE(idleUntil([&] { return record.writeCount.load() > 0; }));
    ASSERT_FALSE(record.writes.empty());
    EXPECT_EQ(record.writes.back().port, keyListenPort);
    EXPECT_EQ(record.writes.back().value, 1.0f); // the toggle's "KeyListen" point
}

TEST_P(Lv2UiTest, PortEventsFromTheHostMoveTheControlsAndTheMeter) {
    open();
    int width = 0, height = 0;
    std::vector<uint32_t> before;
    ASSERT_TRUE(idleUntil([&] {
        before = panel(width, height);
        return !before.empty();
    }));
    // Idle until the picture is steady (all drawn).
    std::vector<uint32_t> steady;
    ASSERT_TRUE(idleUntil([&] {
        steady = panel(width, height);
        const bool same = steady == before;
        before = steady;
        return same;
    }));

    auto changedIn = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int left,
                         int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                if (a[i] != b[i]) {
                    return true;
                }
            }
        }
        return false;
    };

    // Release to its top: the release knob (180, 70)-(210, 100) turns.
    sendPort(lv2::kFirstSettingPort + 3, lv2::portMaximum(3));
    std::vector<uint32_t> after;
    EXPECT_TRUE(idleUntil([&] {
        after = panel(width, height);
        return after.size() == before.size() && changedIn(before, after, 180, 70, 210, 100);
    }));

    // The gain output at unity: the meter lights (it reads half the gain, 0.5).
    before = after;
    sendPort(lv2::kGainPort, 0.0f);
    EXPECT_TRUE(idleUntil([&] {
        after = panel(width, height);
        return after.size() == before.size() && after != before;
    }));
    EXPECT_TRUE(record.writes.empty()) << "port events are not written back";
}

TEST_P(Lv2UiTest, RefusesAnotherPluginAndIgnoresPortEventsItHasNoControlFor) {
    const LV2_Feature parentOnly = {LV2_UI__parent,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(host))};
    const LV2_Feature* withParent[] = {&parentOnly, nullptr};
    LV2UI_Widget w = nullptr;
    EXPECT_EQ(descriptor->instantiate(descriptor, "urn:another:plugin", "", writePort, &record, &w,
                                      withParent),
              nullptr);
    // A port event for a port the UI has no control for, or in another format, changes nothing.
    open();
    const float value = 1.0f;
    descriptor->port_event(ui, 999, sizeof value, 0, &value);
    descriptor->port_event(ui, lv2::kFirstSettingPort, sizeof value, 7, &value);
    descriptor->port_event(ui, lv2::kFirstSettingPort, 2, 0, &value);
    descriptor->port_event(ui, lv2::kFirstSettingPort, sizeof value, 0, nullptr);
    EXPECT_EQ(idle->idle(ui), 0);
    EXPECT_TRUE(record.writes.empty());
}

// A host that does not embed: without ui:parent the UI opens the panel in a window of its own
// on show(), and closing that window makes idle() answer 1, after which the host hides it.
TEST_P(Lv2UiTest, WithoutAParentThePanelShowsInAWindowOfItsOwn) {
    const auto* showing =
        static_cast<const LV2UI_Show_Interface*>(descriptor->extension_data(LV2_UI__showInterface));
    ASSERT_NE(showing, nullptr);
    const LV2_Feature idleOnly = {LV2_UI__idleInterface, nullptr};
    const LV2_Feature* features[] = {&idleOnly, nullptr};
    ui = descriptor->instantiate(descriptor, GetParam().pluginUri, "", writePort, &record, &widget,
                                 features);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(widget, nullptr);
    const std::vector<::Window> before = topLevels();
    ASSERT_EQ(showing->show(ui), 0);
    EXPECT_EQ(showing->show(ui), 0) << "a second show keeps the one window";

    ::Window own = 0;
    for (::Window w : topLevels()) {
        if (std::find(before.begin(), before.end(), w) == before.end()) {
            EXPECT_EQ(own, 0u) << "one window";
            own = w;
        }
    }
    ASSERT_NE(own, 0u);
    int goldenWidth = 0, goldenHeight = 0;
    std::vector<uint32_t> golden;
    ASSERT_TRUE(readPng(std::string(KESTRUNE_SOURCE_DIR) + "/tests/editor/golden/" +
                            GetParam().golden + ".png",
                        goldenWidth, goldenHeight, golden));
    // The panel is the window's one child.
    EXPECT_TRUE(idleUntil([&] {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, own, &root, &parent, &children, &count) || count != 1) {
            if (children != nullptr) {
                XFree(children);
            }
            return false;
        }
        widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(children[0]));
        XFree(children);
        int width = 0, height = 0;
        return panel(width, height) == golden;
    }));

    // The window manager's close button.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = own;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, own, False, NoEventMask, &close);
    XSync(display, False);
    const auto end = Clock::now() + kDeadline;
    int answer = 0;
    while (answer == 0 && Clock::now() < end) {
        answer = idle->idle(ui);
    }
    EXPECT_EQ(answer, 1) << "closed";
    EXPECT_EQ(showing->hide(ui), 0);
    XSync(display, False);
    EXPECT_EQ(topLevels().size(), before.size()) << "the window is gone";
    // Shown again after a hide, as a host may.
    EXPECT_EQ(showing->show(ui), 0);
    EXPECT_EQ(topLevels().size(), before.size() + 1);
    EXPECT_EQ(idle->idle(ui), 0);
}

INSTANTIATE_TEST_SUITE_P(Editions, Lv2UiTest, ::testing::ValuesIn(kUis));

} // namespace
} // namespace kestrune
