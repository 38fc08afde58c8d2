// The drop target with data dragged in the software window system: effects, formats in order,
// the text block's size, unreadable names, delivery to the view under the cursor.
#include "graphics/DropTarget.h"
#include "graphics/Frame.h"
#include "platform/soft/SoftPlatform.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kestrune {
namespace {

namespace pf = platform;
namespace soft = platform::soft;

// A view that keeps what is dropped on it: a text drop hands over the address of the text block
// itself, a file drop an array of names.
class Bin : public View {
public:
    // Drop payloads come in two shapes. For a text drop, items is the address of the text block
    // and count is the block's size; for example, "abc" in a 16-byte block arrives with count 16.
    // For a file drop, items is an array of count name pointers. Both are copied into std::string
    // because the drag data is deleted right after Drop returns.
    explicit Bin(const GuiRect& r) : View(r) {}
    bool handleDrop(void** items, int count, int kind, GuiPoint& where) override {
        ++drops;
        lastKind = kind;
        lastCount = count;
        lastWhere = where;
        // Cleared on every drop so that a text drop never leaves the names of an earlier file drop
        // behind.
        names.clear();
        if (kind == dropKindText)
            text = reinterpret_cast<const char*>(items); // the block holds the terminating zero
        else
            for (int i = 0; i < count; ++i)
                names.emplace_back(static_cast<const char*>(items[i]));
        return true;
    }
    int drops = 0;
    int lastKind = -1;
    int lastCount = -1;
    GuiPoint lastWhere;
    std::string text;
    std::vector<std::string> names;
};

class SoftDropTarget : public ::testing::Test {
protected:
    // The host sits at screen (100,100) and the frame at (0,0) inside it, so the cursor at screen
    // (130,125) is window point (30,25), inside the bin's 10..50 square. Drops go to the view
    // under this cursor.
    void SetUp() override {
        soft::resetWorld();
        testing::useTestModule();
        host = soft::createHostWindow({100, 100, 200, 200});
        frame = std::make_unique<Frame>(GuiRect{0, 0, 80, 80}, host, nullptr);
        bin = new Bin({10, 10, 50, 50});
        frame->addView(bin);
        target = soft::registeredDropTarget(frame->window);
        soft::setInput({{130, 125}, 0});
    }
    void TearDown() override {
        // The frame goes before resetWorld so it can revoke its drop registration while the
        // software world still exists. Only then can the leak check count the world's live blocks.
        frame.reset();
        soft::resetWorld();
        EXPECT_EQ(soft::liveMemoryBlocks(), 0u) << "dropped data was not given back";
    }
    // Runs only the enter step and returns the effect it wrote. The seed of 77 matches none of the
    // effects the test expects, so the result always comes from the target.
    uint32_t enter(const soft::DragData& data, uint32_t keys) {
        pf::DataObject object = soft::createDragData(data);
        uint32_t effect = 77;
        target->DragEnter(object, keys, {130, 125}, &effect);
        soft::deleteDragData(object);
        return effect;
    }
    // Drop is always preceded by an enter on the same object, because the target judges the data
    // at enter time. The effect is reset to copy before Drop so the check sees whether Drop
    // touched it.
    void drop(const soft::DragData& data) {
        pf::DataObject object = soft::createDragData(data);
        uint32_t effect = pf::dropEffectCopy;
        EXPECT_EQ(target->DragEnter(object, 0, {130, 125}, &effect), pf::resultOk);
        effect = pf::dropEffectCopy;
        EXPECT_EQ(target->Drop(object, 0, {130, 125}, &effect), pf::resultOk);
        EXPECT_EQ(effect, pf::dropEffectCopy) << "the drop leaves the effect as it was";
        soft::deleteDragData(object);
    }

    pf::Window host = nullptr;
    std::unique_ptr<Frame> frame;
    Bin* bin = nullptr;
    pf::DropTargetInterface* target = nullptr;
};

// block is passed through to the software drag data as the size of the text's memory block. The
// view later receives it as its count.
soft::DragData text(const std::string& t, size_t block = 0) {
    soft::DragData d;
    d.hasText = true;
    d.text = t;
    d.textBlockSize = block;
    return d;
}

// unreadable lists indexes into names whose reading fails in the software system. For example, {1}
// marks the second name.
soft::DragData files(std::vector<std::string> names, std::vector<uint32_t> unreadable = {}) {
    soft::DragData d;
    d.hasFiles = true;
    d.files = std::move(names);
    d.unreadable = std::move(unreadable);
    return d;
}

TEST_F(SoftDropTarget, TheFrameRegistersOneTargetForItsWindow) {
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(frame->dropRegistered);
    // out is seeded non-null to prove that a refused query clears it.
    void* out = reinterpret_cast<void*>(1);
    const pf::Guid other = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(target->QueryInterface(other, &out), pf::resultNoInterface);
    EXPECT_EQ(out, nullptr);
    // A successful query hands out a counted reference, so each one is balanced by a Release.
    EXPECT_EQ(target->QueryInterface(pf::interfaceDropTarget, &out), pf::resultOk);
    EXPECT_EQ(out, target);
    target->Release();
    EXPECT_EQ(target->QueryInterface(pf::interfaceUnknown, &out), pf::resultOk);
    target->Release();
    EXPECT_TRUE(frame->enableDropTarget(false));
    EXPECT_EQ(soft::registeredDropTarget(frame->window), nullptr);
    EXPECT_TRUE(frame->enableDropTarget(true));
    EXPECT_NE(soft::registeredDropTarget(frame->window), nullptr);
    // Re-read from the registry after re-enabling, so that the fixture holds whatever target is
    // registered now.
    target = soft::registeredDropTarget(frame->window);
}

TEST_F(SoftDropTarget, EffectIsCopyWithControlMoveWithoutAndNoneForOtherData) {
    EXPECT_EQ(enter(text("hi"), pf::keyStateControl), pf::dropEffectCopy);
    EXPECT_EQ(enter(text("hi"), 0), pf::dropEffectMove);
    EXPECT_EQ(enter(files({"/tmp/a.wav"}), 0), pf::dropEffectMove);
    EXPECT_EQ(enter(soft::DragData{}, pf::keyStateControl), pf::dropEffectNone);
    uint32_t effect = 5;
    // Control would give copy, but the empty data rejected at the last enter keeps the effect at
    // none. DragEnter with a null object also answers none.
    target->DragOver(pf::keyStateControl, {0, 0}, &effect);
    EXPECT_EQ(effect, pf::dropEffectNone) << "the verdict of the last enter holds";
    target->DragEnter(nullptr, 0, {0, 0}, &effect);
    EXPECT_EQ(effect, pf::dropEffectNone);
}

TEST_F(SoftDropTarget, TextComesWithTheSizeOfItsMemoryBlock) {
    drop(text("abc", 16));
    ASSERT_EQ(bin->drops, 1);
    EXPECT_EQ(bin->lastKind, dropKindText);
    // The count is the 16-byte block size, not the 3 characters of "abc".
    EXPECT_EQ(bin->lastCount, 16);
    EXPECT_EQ(bin->text, "abc");
    // Screen (130,125) minus the host origin (100,100) gives (30,25).
    EXPECT_EQ(bin->lastWhere.h, 30) << "where the cursor is, in window coordinates";
    EXPECT_EQ(bin->lastWhere.v, 25);
}

TEST_F(SoftDropTarget, TextIsAskedForBeforeFiles) {
    soft::DragData both = files({"/tmp/a.wav"});
    both.hasText = true;
    both.text = "words";
    drop(both);
    EXPECT_EQ(bin->lastKind, dropKindText);
}

TEST_F(SoftDropTarget, UnreadableNamesAreLeftOutAndShortcutsComeAsDropped) {
    // Index 1, "/tmp/broken", is unreadable and is left out, so 3 names become 2. The .LNK name
    // arrives exactly as dropped.
    drop(files({"/tmp/a.wav", "/tmp/broken", "/tmp/Link.LNK"}, {1}));
    ASSERT_EQ(bin->drops, 1);
    EXPECT_EQ(bin->lastKind, dropKindFiles);
    EXPECT_EQ(bin->lastCount, 2);
    EXPECT_EQ(bin->names, (std::vector<std::string>{"/tmp/a.wav", "/tmp/Link.LNK"}));
}

TEST_F(SoftDropTarget, ADropWhileATextFieldHasTheFocusIsRefused) {
    // The field is never added to the frame; holding the focus is enough to refuse the drop.
    View field({60, 60, 70, 70});
    frame->moveFocusTo(&field);
    drop(text("abc"));
    EXPECT_EQ(bin->drops, 0);
    frame->moveFocusTo(nullptr);
    soft::setInput({{100 + 70, 100 + 70}, 0}); // outside every view
    drop(text("abc"));
    EXPECT_EQ(bin->drops, 0);
}

TEST_F(SoftDropTarget, WithoutAFrameNothingIsDeliveredAndTheAnswerIsStillOk) {
    // A single AddRef followed by a Release that returns 0 shows the count starts at zero. With no
    // frame, Drop still answers ok.
    DropTarget* lonely = new DropTarget(nullptr);
    lonely->AddRef();
    pf::DataObject object = soft::createDragData(text("abc"));
    uint32_t effect = 0;
    EXPECT_EQ(lonely->Drop(object, 0, {0, 0}, &effect), pf::resultOk);
    soft::deleteDragData(object);
    EXPECT_EQ(lonely->Release(), 0u);
}

TEST(Shortcuts, OnlyNamesEndingInLnkAreResolved) {
    // Only a name ending in ".lnk" counts. Here "lnk" inside the path and "lnk" without a dot are
    // both refused, the buffer is left as it was, and null is refused too.
    char plain[droppedNameCapacity] = "/tmp/lnk.wav";
    EXPECT_FALSE(resolveShortcut(plain));
    EXPECT_STREQ(plain, "/tmp/lnk.wav");
    char noDot[droppedNameCapacity] = "/tmp/lnk";
    EXPECT_FALSE(resolveShortcut(noDot));
    EXPECT_FALSE(resolveShortcut(nullptr));
}

} // namespace
} // namespace kestrune
