#include "fakes/FakeSystemApi.h"

#include "keyboard/KeyCodes.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace korva::test {

namespace {

std::string hex(unsigned long value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

} // namespace

FakeSystemApi::FakeSystemApi() {
    // Every keysym of the key table gets a key, from X key code 10 on, in keysym order.
    std::set<unsigned long> keysyms;
    for (const auto& entry : keyCode2XKCode) {
        keysyms.insert(entry.second);
    }
    unsigned char keycode = 10;
    for (unsigned long keysym : keysyms) {
        keycodes[keysym] = keycode++;
    }
    // Like Xlib, which finds NoSymbol in the first empty slot of some key.
    keycodes[0] = 204;
}

void FakeSystemApi::mapKey(unsigned long keysym, unsigned char keycode) {
    std::lock_guard<std::mutex> guard(mutex);
    keycodes[keysym] = keycode;
}

void FakeSystemApi::unmapKey(unsigned long keysym) {
    std::lock_guard<std::mutex> guard(mutex);
    keycodes.erase(keysym);
}

unsigned char FakeSystemApi::keycodeOf(unsigned long keysym) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto entry = keycodes.find(keysym);
    return entry == keycodes.end() ? 0 : entry->second;
}

void FakeSystemApi::queueKeyEvent(bool pressed, unsigned long keysym) {
    const unsigned char keycode = keycodeOf(keysym);
    if (keycode == 0) {
        throw std::logic_error("no key produces keysym " + hex(keysym));
    }
    XEvent event{};
    event.type = pressed ? KeyPress : KeyRelease;
    event.xkey.keycode = keycode;
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(event);
}

void FakeSystemApi::holdKey(unsigned long keysym) {
    const unsigned char keycode = keycodeOf(keysym);
    std::lock_guard<std::mutex> guard(mutex);
    keysDown.insert(keycode);
}

void FakeSystemApi::releaseKey(unsigned long keysym) {
    const unsigned char keycode = keycodeOf(keysym);
    std::lock_guard<std::mutex> guard(mutex);
    keysDown.erase(keycode);
}

std::vector<std::string> FakeSystemApi::requests() const {
    std::lock_guard<std::mutex> guard(mutex);
    return recorded;
}

void FakeSystemApi::clearRequests() {
    std::lock_guard<std::mutex> guard(mutex);
    recorded.clear();
}

void FakeSystemApi::waitForPolls(int count) {
    std::unique_lock<std::mutex> guard(mutex);
    const int target = polls + count;
    if (!polled.wait_for(guard, std::chrono::seconds(5), [&] { return polls >= target; })) {
        throw std::runtime_error("the event thread stopped polling");
    }
}

bool FakeSystemApi::hasUnlockedCalls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return !unlockedCalls.empty();
}

bool FakeSystemApi::displayLockedByThisThread() const {
    std::lock_guard<std::mutex> guard(mutex);
    return lockDepth > 0 && lockHolder == std::this_thread::get_id();
}

int FakeSystemApi::pollCount() const {
    std::lock_guard<std::mutex> guard(mutex);
    return polls;
}

void FakeSystemApi::record(const std::string& request) {
    std::lock_guard<std::mutex> guard(mutex);
    recorded.push_back(request);
}

void FakeSystemApi::expectLocked(const char* call) {
    std::lock_guard<std::mutex> guard(mutex);
    if (lockDepth == 0 || lockHolder != std::this_thread::get_id()) {
        unlockedCalls.push_back(call);
    }
}

Display* FakeSystemApi::OpenDisplay(char* displayName) {
    record(std::string("OpenDisplay ") + (displayName == nullptr ? "null" : displayName));
    if (openDisplayFails) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(mutex);
    displayOpen = true;
    return reinterpret_cast<Display*>(&fakeDisplay);
}

void FakeSystemApi::CloseDisplay(Display*) {
    record("CloseDisplay");
    std::lock_guard<std::mutex> guard(mutex);
    displayOpen = false;
}

// Like Xlib's, the lock may be taken again by the thread that holds it.
void FakeSystemApi::LockDisplay(Display*) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (lockDepth == 0 || lockHolder == std::this_thread::get_id()) {
                lockHolder = std::this_thread::get_id();
                ++lockDepth;
                return;
            }
        }
        std::this_thread::yield();
    }
}

void FakeSystemApi::UnlockDisplay(Display*) {
    std::lock_guard<std::mutex> guard(mutex);
    --lockDepth;
}

unsigned long FakeSystemApi::GetRootWindow(Display*) {
    expectLocked("GetRootWindow");
    record("GetRootWindow");
    return rootWindow;
}

bool FakeSystemApi::CheckTypedEvent(Display*, int eventType, XEvent* event) {
    expectLocked("CheckTypedEvent");
    std::lock_guard<std::mutex> guard(mutex);
    if (!displayOpen) {
        unlockedCalls.push_back("CheckTypedEvent on a closed display");
    }
    if (eventType == KeyRelease) {
        ++polls;
        polled.notify_all();
    }
    for (auto queued = events.begin(); queued != events.end(); ++queued) {
        if (queued->type == eventType) {
            *event = *queued;
            events.erase(queued);
            if (eventType == KeyPress) {
                ++polls;
                polled.notify_all();
            }
            return true;
        }
    }
    return false;
}

void FakeSystemApi::GrabKey(Display*, int keycode, unsigned int modifiers, unsigned long grabWindow,
                            int ownerEvents, int pointerMode, int keyboardMode) {
    expectLocked("GrabKey");
    record("GrabKey " + std::to_string(keycode) + " " + hex(modifiers) + " " + hex(grabWindow) +
           " " + std::to_string(ownerEvents) + " " + std::to_string(pointerMode) + " " +
           std::to_string(keyboardMode));
}

void FakeSystemApi::UngrabKey(Display*, int keycode, unsigned int modifiers,
                              unsigned long grabWindow) {
    expectLocked("UngrabKey");
    record("UngrabKey " + std::to_string(keycode) + " " + hex(modifiers) + " " + hex(grabWindow));
}

void FakeSystemApi::SelectInput(Display*, unsigned long window, long eventMask) {
    expectLocked("SelectInput");
    record("SelectInput " + hex(window) + " " + std::to_string(eventMask));
}

void FakeSystemApi::QueryKeymap(Display*, char* keys) {
    expectLocked("QueryKeymap");
    std::lock_guard<std::mutex> guard(mutex);
    for (int byte = 0; byte < 32; ++byte) {
        keys[byte] = 0;
    }
    for (unsigned char keycode : keysDown) {
        keys[keycode / 8] = static_cast<char>(keys[keycode / 8] | (1 << (keycode % 8)));
    }
}

unsigned long FakeSystemApi::KeycodeToKeysym(Display*, unsigned char, unsigned int, unsigned int) {
    record("KeycodeToKeysym");
    return 0;
}

unsigned char FakeSystemApi::KeysymToKeycode(Display*, unsigned long keysym) {
    expectLocked("KeysymToKeycode");
    return keycodeOf(keysym);
}

unsigned long FakeSystemApi::LookupKeysym(XKeyEvent* keyEvent, int index) {
    expectLocked("LookupKeysym");
    std::lock_guard<std::mutex> guard(mutex);
    if (index != 0) {
        unlockedCalls.push_back("LookupKeysym with an index other than 0");
    }
    for (const auto& entry : keycodes) {
        if (entry.second == keyEvent->keycode) {
            return entry.first;
        }
    }
    return 0;
}

} // namespace korva::test
