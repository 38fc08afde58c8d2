/*
 * Lets the editor window receive dragged text and file lists through the platform's
 * reference-counted drop-target interface. DragEnter decides once per drag whether the data offers
 * either format, and DragOver then reports copy or move from that flag. Drop fetches the data,
 * text first, and hands it to the frame's handleDrop at the current mouse position. It then gives
 * the storage medium back. The object deletes itself when its count falls to zero.
 */
#include "graphics/DropTarget.h"

#include "graphics/Frame.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace kestrune {

namespace pf = platform;

pf::FormatDescription textFormat() {
    return {pf::formatText, nullptr, pf::aspectContent, -1, pf::mediumGlobalMemory};
}

pf::FormatDescription fileListFormat() {
    return {pf::formatFileList, nullptr, pf::aspectContent, -1, pf::mediumGlobalMemory};
}

// Works in place on a buffer of droppedNameCapacity bytes. Only a last extension of ".lnk", in any
// case, qualifies: "kick.LNK" is resolved and "kick.lnk.wav" is not.
bool resolveShortcut(char* name) {
    if (!name)
        return false;
    const char* dot = std::strrchr(name, '.');
    if (!dot || strcasecmp(dot, ".lnk") != 0)
        return false;
    return pf::resolveShellLink(name, droppedNameCapacity);
}

// The reference count starts at 0, so the creator must call AddRef before any Release.
DropTarget::DropTarget(Frame* frame_) : referenceCount(0), acceptable(false), frame(frame_) {}

DropTarget::~DropTarget() = default;

int32_t DropTarget::QueryInterface(const pf::Guid& iid, void** out) {
    if (!out)
        return int32_t(0x80004003u); // null pointer
    // Both interface ids answer with this same object. The returned pointer carries its own
    // reference, which the caller releases.
    if (iid == pf::interfaceDropTarget || iid == pf::interfaceUnknown) {
        *out = static_cast<pf::DropTargetInterface*>(this);
        AddRef();
        return pf::resultOk;
    }
    *out = nullptr;
    return pf::resultNoInterface;
}

uint32_t DropTarget::AddRef() {
    return uint32_t(++referenceCount);
}

uint32_t DropTarget::Release() {
    // A count reaching zero deletes the object, so no member may be touched after the Release that
    // does it.
    if (--referenceCount <= 0) {
        delete this;
        return 0;
    }
    return uint32_t(referenceCount);
}

int32_t DropTarget::DragEnter(pf::DataObject data, uint32_t keyState, pf::PointL point,
                              uint32_t* effect) {
    // Reset on every entry, so a refusal from an earlier drag never carries over.
    acceptable = false;
    if (data) {
        if (pf::queryDataFormat(data, textFormat()) == pf::resultOk ||
            pf::queryDataFormat(data, fileListFormat()) == pf::resultOk) {
            acceptable = true;
            return DragOver(keyState, point, effect);
        }
    }
    if (effect)
        *effect = pf::dropEffectNone;
    return pf::resultOk;
}

int32_t DropTarget::DragOver(uint32_t keyState, pf::PointL, uint32_t* effect) {
    if (!effect)
        return pf::resultOk;
    if (!acceptable)
        *effect = pf::dropEffectNone;
    else
        *effect = (keyState & pf::keyStateControl) ? pf::dropEffectCopy : pf::dropEffectMove;
    return pf::resultOk;
}

int32_t DropTarget::DragLeave() {
    return pf::resultOk;
}

namespace {

void deliverText(Frame* frame, pf::MemoryHandle memory, GuiPoint& where) {
    void* text = pf::lockMemory(memory);
    size_t size = pf::memorySize(memory);
    // The views get the text block itself (items is the block's address), not a list.
    if (text && size)
        frame->handleDrop(static_cast<void**>(text), int(size), dropKindText, where);
    pf::unlockMemory(memory);
}

void deliverFiles(Frame* frame, pf::MemoryHandle memory, GuiPoint& where) {
    // The call with the all-ones index and no buffer is used to learn how many names the data
    // holds.
    uint32_t count = pf::droppedFileName(memory, 0xFFFFFFFFu, nullptr, 0);
    if (count == 0)
        return;
    char** names = new (std::nothrow) char*[count];
    if (!names)
        return;
    int delivered = 0;
    char buffer[droppedNameCapacity];
    for (uint32_t index = 0; index < count; ++index) {
        buffer[0] = 0;
        if (pf::droppedFileName(memory, index, buffer, droppedNameCapacity) == 0)
            continue; // a name that cannot be read is left out
        // Forces a terminator into the last byte, whatever the platform wrote.
        buffer[droppedNameCapacity - 1] = 0;
        resolveShortcut(buffer); // a shortcut that cannot be resolved keeps its own name
        char* copy = new (std::nothrow) char[droppedNameCapacity];
        if (!copy)
            continue;
        std::memcpy(copy, buffer, droppedNameCapacity);
        names[delivered++] = copy;
    }
    // The count passed is the number of names actually read, which may be below count or even 0.
    // The copies are freed on return, so a view must copy any name it keeps.
    frame->handleDrop(reinterpret_cast<void**>(names), delivered, dropKindFiles, where);
    for (int i = 0; i < delivered; ++i)
        delete[] names[i];
    delete[] names;
}

} // namespace

int32_t DropTarget::Drop(pf::DataObject data, uint32_t, pf::PointL, uint32_t*) {
    if (frame && data) {
        pf::StorageMedium medium{};
        bool isText = pf::fetchData(data, textFormat(), medium) == pf::resultOk;
        // The file list is fetched only when the text fetch failed, so at most one medium is
        // filled.
        bool isFiles = !isText && pf::fetchData(data, fileListFormat(), medium) == pf::resultOk;
        if ((isText || isFiles) && medium.memory) {
            GuiPoint where;
            frame->currentMousePosition(where);
            if (isText)
                deliverText(frame, medium.memory, where);
            else
                deliverFiles(frame, medium.memory, where);
        }
        if (isText || isFiles) {
            // A medium with a release object is given back through it; otherwise its memory block
            // is freed directly.
            if (medium.releaseObject)
                pf::releaseInterface(medium.releaseObject);
            else if (medium.memory)
                pf::freeMemory(medium.memory);
        }
    }
    DragLeave();
    return pf::resultOk;
}

} // namespace kestrune
