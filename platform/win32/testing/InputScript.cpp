// Plays scripted input on a thread of its own (see InputScript.h).
#include "platform/win32/testing/InputScript.h"

#include <windows.h>

namespace kestrune::platform::win32test {

namespace {

void sendButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

void sendShift(bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SHIFT;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

void tap(int virtualKey) {
    INPUT inputs[2]{};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = WORD(virtualKey);
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // Down and up go in one SendInput call, so no other input falls between them.
    SendInput(2, inputs, sizeof inputs[0]);
}

// Compares held flags: from holdShift to holdLeft, the button goes down first, then Shift comes
// up.
void apply(uint32_t before, uint32_t after) {
    // Keys go down before the button and come up after it, as a hand would do it.
    if ((after & holdShift) && !(before & holdShift))
        sendShift(true);
    if ((after & holdLeft) != (before & holdLeft))
        sendButton((after & holdLeft) != 0);
    if (!(after & holdShift) && (before & holdShift))
        sendShift(false);
}

} // namespace

InputScript::InputScript(std::vector<InputStep> steps) : steps_(std::move(steps)) {
    thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
    // When the thread cannot be made, the script counts as finished and no step is played.
    if (!thread_)
        finished_ = true;
}

InputScript::~InputScript() {
    if (thread_) {
        // Waits for the thread before the object goes away, because play reads this object's
        // members.
        WaitForSingleObject(static_cast<HANDLE>(thread_), INFINITE);
        CloseHandle(static_cast<HANDLE>(thread_));
    }
}

unsigned long __stdcall InputScript::run(void* self) {
    static_cast<InputScript*>(self)->play();
    return 0;
}

void InputScript::play() {
    uint32_t held = 0;
    for (const InputStep& step : steps_) {
        // The counter is read before the input, so the step waits until the counter changes from
        // this value.
        int before = step.advances ? step.advances->load() : 0;
        SetCursorPos(step.x, step.y);
        apply(held, step.held);
        held = step.held;
        if (step.tapKey)
            tap(step.tapKey);
        // Conditions a step leaves unset count as met.
        bool met = waitUntil([&] {
            return (!step.waitFor || step.waitFor->load()) &&
                   (!step.advances || step.advances->load() != before) &&
                   (!step.until || step.until());
        });
        if (!met)
            waitsMet_ = false;
    }
    // Releases whatever is still held when the script ends.
    apply(held, 0);
    finished_ = true;
}

bool InputScript::waitUntil(const std::function<bool()>& condition) {
    DWORD start = GetTickCount();
    while (!condition()) {
        // The unsigned difference stays correct across a GetTickCount wrap; the condition is
        // checked every 2 ms.
        if (GetTickCount() - start > waitLimit)
            return false;
        Sleep(2);
    }
    return true;
}

} // namespace kestrune::platform::win32test
