#include "fakes/FakeSystemApi.h"

#include "keys/KeyCodes.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace korva::test {

namespace {

// The eight modifier bits, or the value that stands for every state alone: the server answers
// any other mask with BadValue.
bool validState(unsigned int modifiers, unsigned int any) {
    return modifiers == any || (modifiers & ~0xffu) == 0;
}

std::string hex(unsigned long value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

} // namespace

// The descriptor is non-blocking so that EventsQueued can drain it even when its counter is
// already zero.
FakeSystemApi::FakeSystemApi() : readableFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (readableFd < 0) {
        throw std::runtime_error("no eventfd for the fake connection");
    }
    // Every keysym of the key table gets a key, from X key code 10 on, in keysym order.
    std::set<unsigned long> keysyms;
    // Collected in a set first, so a keysym that several table entries share gets one key code.
    for (const auto& entry : keyCode2XKCode) {
        keysyms.insert(entry.second);
    }
    unsigned char keycode = 10;
    for (unsigned long keysym : keysyms) {
        keycodes[keysym] = keycode++;
    }
    // Each index is also the bit number in an event's state: Mod4MapIndex is 6, so Super shows as
    // 0x40.
    modifierKeys = {
        {ShiftMapIndex, {XK_Shift_L, XK_Shift_R}},
        {LockMapIndex, {XK_Caps_Lock}},
        {ControlMapIndex, {XK_Control_L, XK_Control_R}},
        {Mod1MapIndex, {XK_Alt_L, XK_Alt_R}},
        {Mod2MapIndex, {XK_Num_Lock}},
        {Mod4MapIndex, {XK_Super_L, XK_Super_R}},
    };
}

FakeSystemApi::~FakeSystemApi() { close(readableFd); }

void FakeSystemApi::mapKey(unsigned long keysym, unsigned char keycode) {
    std::lock_guard<std::mutex> guard(mutex);
    keycodes[keysym] = keycode;
}

void FakeSystemApi::unmapKey(unsigned long keysym) {
    std::lock_guard<std::mutex> guard(mutex);
    keycodes.erase(keysym);
}

// Returns 0 for a keysym without a key, which cannot clash with a real key as X key codes start at
// 8.
unsigned char FakeSystemApi::keycodeOf(unsigned long keysym) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto entry = keycodes.find(keysym);
    return entry == keycodes.end() ? 0 : entry->second;
}

// Overrides the reverse search in firstLevelOf, for a key whose unshifted symbol differs from the
// keysym mapped to it.
void FakeSystemApi::setFirstLevel(unsigned char keycode, unsigned long keysym) {
    std::lock_guard<std::mutex> guard(mutex);
    firstLevels[keycode] = keysym;
}

void FakeSystemApi::setModifierMapping(int modifier, const std::vector<unsigned long>& keysyms) {
    std::lock_guard<std::mutex> guard(mutex);
    modifierKeys[modifier] = keysyms;
}

void FakeSystemApi::nameKey(unsigned char keycode, const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex);
    keyNames[keycode] = name;
}

// A lasting refusal that GrabKey looks up; XIGrabKeycode consults just the counted holds of
// holdElsewhereFor.
void FakeSystemApi::holdElsewhere(unsigned char keycode, unsigned int modifiers) {
    std::lock_guard<std::mutex> guard(mutex);
    heldElsewhere[keycode].insert(modifiers);
}

// The hold refuses that many grabs and then disappears: with 2, the third attempt succeeds.
// Refusals must be at least 1, because the count is tested for zero after it is lowered and 0
// would step past it. withXInput picks which of the two grab calls the hold applies to.
void FakeSystemApi::holdElsewhereFor(unsigned char keycode, unsigned int modifiers, int refusals,
                                     bool withXInput) {
    std::lock_guard<std::mutex> guard(mutex);
    heldElsewhereFor[{keycode, modifiers, withXInput}] = refusals;
}

void FakeSystemApi::passElsewhere(unsigned char keycode, unsigned int modifiers, bool withXInput,
                                  std::vector<std::pair<bool, int>> phases) {
    std::lock_guard<std::mutex> guard(mutex);
    passes[{keycode, modifiers, withXInput}].assign(phases.begin(), phases.end());
}

bool FakeSystemApi::meetsHoldFor(unsigned char keycode, unsigned int modifiers, bool withXInput) {
    bool met = false;
    for (auto& [key, phases] : passes) {
        const auto& [passKeycode, passModifiers, passWithXInput] = key;
        if (phases.empty() || passKeycode != keycode || passWithXInput != withXInput ||
            !(modifiers == AnyModifier || modifiers == passModifiers)) {
            continue;
        }
        met = met || phases.front().first;
        if (--phases.front().second <= 0 && phases.size() > 1) {
            phases.pop_front();
        }
    }
    for (auto hold = heldElsewhereFor.begin(); hold != heldElsewhereFor.end();) {
        const auto& [heldKeycode, heldModifiers, heldWithXInput] = hold->first;
        if (heldKeycode == keycode && heldWithXInput == withXInput &&
            (modifiers == AnyModifier || modifiers == heldModifiers)) {
            met = true;
            if (--hold->second == 0) {
                hold = heldElsewhereFor.erase(hold);
                continue;
            }
        }
        ++hold;
    }
    return met;
}

bool FakeSystemApi::hasErrorsUntaken() const {
    std::lock_guard<std::mutex> guard(mutex);
    return !errors.empty();
}

void FakeSystemApi::queueKeyEvent(bool pressed, unsigned long keysym) {
    const unsigned char keycode = keycodeOf(keysym);
    if (keycode == 0) {
        throw std::logic_error("no key produces keysym " + hex(keysym));
    }
    XEvent event{};
    event.type = pressed ? KeyPress : KeyRelease;
    event.xkey.keycode = keycode;
    {
        std::lock_guard<std::mutex> guard(mutex);
        event.xkey.state = stateNow();
        event.xkey.serial = requestSerial;
        event.xkey.time = ++keyEventTime;
    }
    queue(event);
}

void FakeSystemApi::queueMappingChange() {
    XEvent event{};
    // XKB events share one event type, the base that XkbQueryExtension returns, and are told apart
    // by xkb_type. The structure is laid over the XEvent, as Xlib does it.
    XkbNewKeyboardNotifyEvent& notice = reinterpret_cast<XkbNewKeyboardNotifyEvent&>(event);
    notice.type = keyboardEventBase;
    notice.xkb_type = XkbNewKeyboardNotify;
    notice.changed = XkbNKN_KeycodesMask;
    queue(event);
}

void FakeSystemApi::offerRawKeyEvents() {
    std::lock_guard<std::mutex> guard(mutex);
    rawKeyEventsOffered = true;
}

// The key travels in the cookie's own number, which Xlib uses to find the data.
void FakeSystemApi::queueRawKey(unsigned char keycode, bool pressed) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A raw key is dropped unless XISelectEvents came first, as a server sends such events to
        // clients that selected them.
        if (!rawKeyEventsSelected) {
            return;
        }
    }
    XEvent event{};
    event.xcookie.type = GenericEvent;
    event.xcookie.extension = xInputOpcode;
    event.xcookie.evtype = pressed ? XI_RawKeyPress : XI_RawKeyRelease;
    event.xcookie.cookie = keycode;
    queue(event);
}

void FakeSystemApi::pressModifier(unsigned long keysym) { changeModifier(keysym, true); }

void FakeSystemApi::releaseModifier(unsigned long keysym) { changeModifier(keysym, false); }

// Sends up to two events: the raw key, then a state notice if the held modifiers changed. With
// left Shift down, pressing right Shift keeps base_mods at 0x1 and so sends no notice.
void FakeSystemApi::changeModifier(unsigned long keysym, bool pressed) {
    const unsigned char keycode = keycodeOf(keysym);
    queueRawKey(keycode, pressed);
    XEvent event{};
    XkbStateNotifyEvent& notice = reinterpret_cast<XkbStateNotifyEvent&>(event);
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Locked modifiers are masked out because base_mods stands for keys physically held.
        const unsigned int before = stateNow() & ~lockedModifiers;
        if (pressed) {
            keysDown.insert(keycode);
        } else {
            keysDown.erase(keycode);
        }
        notice.base_mods = stateNow() & ~lockedModifiers;
        if (notice.base_mods == before) {
            return;
        }
    }
    notice.type = keyboardEventBase;
    notice.xkb_type = XkbStateNotify;
    notice.keycode = keycode;
    notice.event_type = pressed ? KeyPress : KeyRelease;
    queue(event);
}

void FakeSystemApi::queue(const XEvent& event) {
    {
        // queuedCount grows with each event and is not lowered when one is taken; waitUntilIdle
        // compares against this running total.
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(event);
        ++queuedCount;
    }
    becomeReadable();
}

void FakeSystemApi::becomeReadable() {
    // An eventfd adds up what is written and stays readable until a read resets it to zero, so
    // several events may share one wake-up.
    const std::uint64_t one = 1;
    if (write(readableFd, &one, sizeof one) != sizeof one) {
        throw std::runtime_error("the fake connection cannot become readable");
    }
}

// Events can still be queued and still wake a poller, but EventsQueued reports 0, TakeErrors
// returns nothing and Sync does not advance the processed serial, as if the server's answers were
// delayed.
void FakeSystemApi::holdBackEvents() {
    std::lock_guard<std::mutex> guard(mutex);
    heldBack = true;
}

void FakeSystemApi::releaseEvents() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        heldBack = false;
    }
    // A read during the hold has drained the descriptor, so without a new write a poller would
    // sleep on while events wait.
    becomeReadable();
}

// Changes what QueryKeymap reports and may queue a raw event, but sends neither a core key event
// nor a state notice. The raw event goes first because queueRawKey needs the mutex free.
void FakeSystemApi::holdKey(unsigned long keysym) {
    const unsigned char keycode = keycodeOf(keysym);
    queueRawKey(keycode, true);
    std::lock_guard<std::mutex> guard(mutex);
    keysDown.insert(keycode);
}

void FakeSystemApi::releaseKey(unsigned long keysym) {
    const unsigned char keycode = keycodeOf(keysym);
    queueRawKey(keycode, false);
    std::lock_guard<std::mutex> guard(mutex);
    keysDown.erase(keycode);
}

void FakeSystemApi::setLockedModifiers(unsigned int state) {
    std::lock_guard<std::mutex> guard(mutex);
    lockedModifiers = state;
}

// Returns a copy, so a test can inspect it while another thread goes on recording.
std::vector<std::string> FakeSystemApi::requests() const {
    std::lock_guard<std::mutex> guard(mutex);
    return recorded;
}

void FakeSystemApi::clearRequests() {
    std::lock_guard<std::mutex> guard(mutex);
    recorded.clear();
}

// Waits until the reader has taken as many events as were queued and has then found nothing new,
// as EventsQueued works out. It returns at once if nothing was ever queued, and throws after five
// seconds so that a stuck thread fails the test instead of hanging it.
void FakeSystemApi::waitUntilIdle() {
    std::unique_lock<std::mutex> guard(mutex);
    if (!idle.wait_for(guard, std::chrono::seconds(5),
                       [&] { return takenWhenIdle == queuedCount; })) {
        throw std::runtime_error("the event thread left events unread");
    }
}

int FakeSystemApi::reads() const {
    std::lock_guard<std::mutex> guard(mutex);
    return readCount;
}

// The list also receives EventsQueued on a closed display and NextEvent on an empty queue, so true
// can mean more than a missing lock.
bool FakeSystemApi::hasUnlockedCalls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return !unlockedCalls.empty();
}

bool FakeSystemApi::displayLockedByThisThread() const {
    std::lock_guard<std::mutex> guard(mutex);
    return lockDepth > 0 && lockHolder == std::this_thread::get_id();
}

// Advances the serial with the entry, so the two stay in step for requests. Flush, FlushWithin and
// SetErrorsQuiet append to the list directly and leave the serial alone.
void FakeSystemApi::record(const std::string& request) {
    std::lock_guard<std::mutex> guard(mutex);
    recorded.push_back(request);
    ++requestSerial;
}

// Notes the call and lets it proceed; a test finds out through hasUnlockedCalls. Call it before
// taking the mutex, which it locks itself.
void FakeSystemApi::expectLocked(const char* call) {
    std::lock_guard<std::mutex> guard(mutex);
    if (lockDepth == 0 || lockHolder != std::this_thread::get_id()) {
        unlockedCalls.push_back(call);
    }
}

// A symbol given through setFirstLevel wins; otherwise the keysym table is searched backwards by
// key code, with NoSymbol for an unknown key.
unsigned long FakeSystemApi::firstLevelOf(unsigned char keycode) const {
    auto chosen = firstLevels.find(keycode);
    if (chosen != firstLevels.end()) {
        return chosen->second;
    }
    for (const auto& [keysym, code] : keycodes) {
        if (code == keycode) {
            return keysym;
        }
    }
    return NoSymbol;
}

// Starts from the locked modifiers and adds a bit for each modifier with a key down. Left Shift
// with 0x10 locked gives 0x11. Keysyms that have no key code are skipped.
unsigned int FakeSystemApi::stateNow() const {
    unsigned int state = lockedModifiers;
    for (const auto& [modifier, keysyms] : modifierKeys) {
        for (unsigned long keysym : keysyms) {
            auto key = keycodes.find(keysym);
            if (key != keycodes.end() && keysDown.count(key->second) != 0) {
                state |= 1u << modifier;
            }
        }
    }
    return state;
}

std::optional<std::string> FakeSystemApi::ConnectionRefusal(const std::string& displayName) {
    record("ConnectionRefusal " + displayName);
    return refusal;
}

Display* FakeSystemApi::OpenDisplay(char* displayName) {
    // Recorded before the failure check, so failed attempts to connect can be counted too.
    record(std::string("OpenDisplay ") + (displayName == nullptr ? "null" : displayName));
    if (openDisplayFails) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(mutex);
    displayOpen = true;
    // Just a non-null handle: it points at no real Display and must not be handed to Xlib
    // functions that read one.
    return reinterpret_cast<Display*>(&fakeDisplay);
}

void FakeSystemApi::CloseDisplay(Display*) {
    record("CloseDisplay");
    std::lock_guard<std::mutex> guard(mutex);
    displayOpen = false;
}

// Like Xlib's, the lock may be taken again by the thread that holds it.
void FakeSystemApi::LockDisplay(Display*) {
    // The mutex is released between tries; holding it while waiting would keep the owner out of
    // UnlockDisplay, which needs it too.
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
    // lockHolder keeps its old value at depth 0, which is why each check looks at lockDepth as
    // well. A thread that locked twice must unlock twice.
    --lockDepth;
}

unsigned long FakeSystemApi::GetRootWindow(Display*) {
    expectLocked("GetRootWindow");
    record("GetRootWindow");
    return rootWindow;
}

// Read without the lock, as the XConnectionNumber macro reads a field.
int FakeSystemApi::XConnectionNumber(Display*) { return readableFd; }

// Modes other than QueuedAlready count as a read of the connection, adding to readCount and
// draining the descriptor when there is nothing to hand out.
int FakeSystemApi::EventsQueued(Display*, int mode) {
    expectLocked("EventsQueued");
    std::lock_guard<std::mutex> guard(mutex);
    if (!displayOpen) {
        unlockedCalls.push_back("EventsQueued on a closed display");
    }
    if (mode == QueuedAlready) {
        // Reads nothing off the connection, which stays as readable as it was.
        return heldBack ? 0 : static_cast<int>(events.size());
    }
    ++readCount;
    if (!events.empty() && !heldBack) {
        return static_cast<int>(events.size());
    }
    std::uint64_t pending = 0;
    // Nothing left to read: the descriptor stops being readable, as a drained socket does.
    [[maybe_unused]] const ssize_t drained = read(readableFd, &pending, sizeof pending);
    // Leaves before the idle bookkeeping, since a held-back connection does not show whether the
    // reader has finished.
    if (heldBack) {
        return 0;
    }
    // Idle needs two empty reads in a row. After three events, the first empty read finds
    // takenSinceEmpty at 3 and resets it; the next one finds 0 and sets takenWhenIdle to 3. By
    // then the reader has come back from handling the last event.
    if (takenSinceEmpty == 0) {
        takenWhenIdle = takenCount;
        idle.notify_all();
    }
    takenSinceEmpty = 0;
    return 0;
}

// Where Xlib would block on an empty queue, this notes the mistake and returns a zeroed event, so
// the test can go on to report it.
void FakeSystemApi::NextEvent(Display*, XEvent* event) {
    expectLocked("NextEvent");
    std::lock_guard<std::mutex> guard(mutex);
    if (events.empty()) {
        unlockedCalls.push_back("NextEvent with no event queued, which blocks");
        *event = XEvent{};
        return;
    }
    *event = events.front();
    events.pop_front();
    // The maximum is needed because XKB and raw events are queued with serial 0, which must not
    // move the processed serial backwards.
    processedSerial = std::max(processedSerial, event->xany.serial);
    ++takenCount;
    ++takenSinceEmpty;
}

void FakeSystemApi::Flush(Display*) {
    expectLocked("Flush");
    std::lock_guard<std::mutex> guard(mutex);
    recorded.push_back("Flush");
}

// Its own record() advances the serial first, so the processed serial comes to include the Sync
// request itself. The discard flag is logged but removes no events.
void FakeSystemApi::Sync(Display*, bool discard) {
    expectLocked("Sync");
    record(std::string("Sync ") + (discard ? "1" : "0"));
    std::lock_guard<std::mutex> guard(mutex);
    // Its reply comes after what is held back.
    if (!heldBack) {
        processedSerial = requestSerial;
    }
}

void FakeSystemApi::FlushWithin(Display*, int milliseconds) {
    expectLocked("FlushWithin");
    std::lock_guard<std::mutex> guard(mutex);
    recorded.push_back("FlushWithin " + std::to_string(milliseconds));
}

std::vector<platform::Linux::XRequestError> FakeSystemApi::TakeErrors(Display*) {
    expectLocked("TakeErrors");
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<platform::Linux::XRequestError> taken;
    if (heldBack) {
        return taken; // still on the wire with the events
    }
    // Swapping empties the list, so an error is handed out once. Its serial also proves that the
    // server got that far, hence the update below.
    taken.swap(errors);
    for (const auto& error : taken) {
        processedSerial = std::max(processedSerial, error.serial);
    }
    return taken;
}

void FakeSystemApi::SetErrorsQuiet(Display*, bool quiet) {
    expectLocked("SetErrorsQuiet");
    std::lock_guard<std::mutex> guard(mutex);
    recorded.push_back(std::string("SetErrorsQuiet ") + (quiet ? "1" : "0"));
}

// Gives the serial the next recorded request will get, so a caller can match errors to it: at
// serial 41 this returns 42, and a GrabKey refused right after leaves an error with serial 42.
unsigned long FakeSystemApi::XNextRequest(Display*) {
    expectLocked("XNextRequest");
    std::lock_guard<std::mutex> guard(mutex);
    return requestSerial + 1;
}

unsigned long FakeSystemApi::XLastKnownRequestProcessed(Display*) {
    expectLocked("XLastKnownRequestProcessed");
    std::lock_guard<std::mutex> guard(mutex);
    return processedSerial;
}

void FakeSystemApi::GrabKey(Display*, int keycode, unsigned int modifiers, unsigned long grabWindow,
                            int ownerEvents, int pointerMode, int keyboardMode) {
    expectLocked("GrabKey");
    record("GrabKey " + std::to_string(keycode) + " " + hex(modifiers) + " " + hex(grabWindow) +
           " " + std::to_string(ownerEvents) + " " + std::to_string(pointerMode) + " " +
           std::to_string(keyboardMode));
    std::lock_guard<std::mutex> guard(mutex);
    if (!validState(modifiers, AnyModifier)) {
        errors.push_back({requestSerial, BadValue});
        return;
    }
    auto held = heldElsewhere.find(static_cast<unsigned char>(keycode));
    const bool heldForGood =
        held != heldElsewhere.end() &&
        (modifiers == AnyModifier ? !held->second.empty() : held->second.count(modifiers) != 0);
    if (meetsHoldFor(static_cast<unsigned char>(keycode), modifiers, false) || heldForGood) {
        errors.push_back({requestSerial, BadAccess});
    }
}

void FakeSystemApi::AllowEvents(Display*, int mode, unsigned long time) {
    expectLocked("AllowEvents");
    record(std::string("AllowEvents ") + (mode == ReplayKeyboard ? "Replay" : "Async") + " " +
           std::to_string(time));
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

// Fills Xlib's 32-byte bitmap, one bit per key code: key 38 is bit 6 of byte 4.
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

// This keyboard has symbols in the first group and level alone; other positions answer NoSymbol.
unsigned long FakeSystemApi::KeycodeToKeysym(Display*, unsigned char keycode, unsigned int group,
                                             unsigned int level) {
    expectLocked("KeycodeToKeysym");
    std::lock_guard<std::mutex> guard(mutex);
    return group == 0 && level == 0 ? firstLevelOf(keycode) : NoSymbol;
}

// Xlib answers NoSymbol with the first key that has an empty slot; this keyboard's is 204.
unsigned char FakeSystemApi::KeysymToKeycode(Display*, unsigned long keysym) {
    expectLocked("KeysymToKeycode");
    // No guard is taken here, because keycodeOf locks the mutex itself.
    return keysym == NoSymbol ? 204 : keycodeOf(keysym);
}

unsigned long FakeSystemApi::LookupKeysym(XKeyEvent* keyEvent, int index) {
    expectLocked("LookupKeysym");
    std::lock_guard<std::mutex> guard(mutex);
    return index == 0 ? firstLevelOf(static_cast<unsigned char>(keyEvent->keycode)) : NoSymbol;
}

bool FakeSystemApi::XkbSetDetectableAutoRepeat(Display*, bool detectable) {
    expectLocked("XkbSetDetectableAutoRepeat");
    record(std::string("XkbSetDetectableAutoRepeat ") + (detectable ? "1" : "0"));
    return true;
}

int FakeSystemApi::XkbQueryExtension(Display*) {
    expectLocked("XkbQueryExtension");
    return keyboardEventBase;
}

// Logged without effect: state and keyboard notices are queued whether or not they were selected,
// unlike raw keys.
void FakeSystemApi::XkbSelectEvents(Display*, unsigned int device, unsigned int affect,
                                    unsigned int values) {
    expectLocked("XkbSelectEvents");
    record("XkbSelectEvents " + hex(device) + " " + hex(affect) + " " + hex(values));
}

void FakeSystemApi::XkbSelectEventDetails(Display*, unsigned int device, unsigned int eventType,
                                          unsigned long affect, unsigned long details) {
    expectLocked("XkbSelectEventDetails");
    record("XkbSelectEventDetails " + hex(device) + " " + std::to_string(eventType) + " " +
           hex(affect) + " " + hex(details));
}

// Has nothing to refresh, as lookups read the current key tables directly.
void FakeSystemApi::RefreshKeyboardMapping(XMappingEvent*) {
    expectLocked("RefreshKeyboardMapping");
}

// Builds the table from modifierKeys and keycodes as they are now, so a test's remapping shows in
// the next call. The caller owns the result and gives it back through FreeModifiermap.
XModifierKeymap* FakeSystemApi::GetModifierMapping(Display*) {
    expectLocked("GetModifierMapping");
    std::lock_guard<std::mutex> guard(mutex);
    // Starts at 1 so that the rows have a slot even when no modifier has keys.
    std::size_t widest = 1;
    for (const auto& [modifier, keysyms] : modifierKeys) {
        widest = std::max(widest, keysyms.size());
    }
    XModifierKeymap* mapping = XNewModifiermap(static_cast<int>(widest));
    // Xlib does not clear the new table, and a 0 slot means no key, so unused slots have to be
    // zeroed.
    std::fill(mapping->modifiermap, mapping->modifiermap + 8 * mapping->max_keypermod, 0);
    for (const auto& [modifier, keysyms] : modifierKeys) {
        for (std::size_t slot = 0; slot < keysyms.size(); ++slot) {
            auto key = keycodes.find(keysyms[slot]);
            // Rows follow one another by modifier index: at two keys per modifier, Control, index
            // 2, uses slots 4 and 5.
            mapping->modifiermap[modifier * mapping->max_keypermod + slot] =
                key == keycodes.end() ? 0 : key->second;
        }
    }
    return mapping;
}

void FakeSystemApi::FreeModifiermap(XModifierKeymap* modifierMap) { XFreeModifiermap(modifierMap); }

XkbDescPtr FakeSystemApi::XkbGetMap(Display*, unsigned int, unsigned int) {
    expectLocked("XkbGetMap");
    XkbDescPtr keyboard = XkbAllocKeyboard();
    // The key code range must be set before XkbGetNames, because XkbAllocNames sizes the key name
    // array from it.
    keyboard->min_key_code = 8;
    keyboard->max_key_code = 255;
    return keyboard;
}

bool FakeSystemApi::XkbGetNames(Display*, unsigned int which, XkbDescPtr keyboard) {
    expectLocked("XkbGetNames");
    if (XkbAllocNames(keyboard, which, 0, 0) != Success) {
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto& [keycode, name] : keyNames) {
        // XKB key names are four bytes with no terminator required; strncpy cuts longer names and
        // pads shorter ones with zeros.
        std::strncpy(keyboard->names->keys[keycode].name, name.c_str(), XkbKeyNameLength);
    }
    return true;
}

// The leading :: reaches Xlib's function, as the plain name would find this method.
void FakeSystemApi::XkbFreeKeyboard(XkbDescPtr keyboard, unsigned int which, bool freeAll) {
    ::XkbFreeKeyboard(keyboard, which, freeAll ? True : False);
}

// Returns -1 for an extension that is absent, and XInput counts as absent until offerRawKeyEvents
// is called.
int FakeSystemApi::QueryExtension(Display*, const char* name) {
    expectLocked("QueryExtension");
    std::lock_guard<std::mutex> guard(mutex);
    return rawKeyEventsOffered && std::string(name) == "XInputExtension" ? xInputOpcode : -1;
}

bool FakeSystemApi::XIQueryVersion(Display*, int major, int minor) {
    expectLocked("XIQueryVersion");
    std::lock_guard<std::mutex> guard(mutex);
    // Accepts versions up to 2.2, so 2.1 passes and 2.3 does not.
    return rawKeyEventsOffered && (major < 2 || (major == 2 && minor <= 2));
}

void FakeSystemApi::XISelectEvents(Display*, unsigned long window, int deviceId,
                                   const std::vector<int>& eventTypes) {
    expectLocked("XISelectEvents");
    std::string entry = "XISelectEvents " + hex(window) + " " + std::to_string(deviceId);
    for (int type : eventTypes) {
        entry += " " + std::to_string(type);
    }
    record(entry);
    std::lock_guard<std::mutex> guard(mutex);
    // Any selection turns raw keys on; the window, device and event types are logged but not
    // compared.
    rawKeyEventsSelected = true;
}

namespace {

std::string xInputGrabEntry(const char* call, int keycode, unsigned long window,
                            const std::vector<unsigned int>& modifiers) {
    std::string entry = std::string(call) + " " + std::to_string(keycode) + " " + hex(window);
    for (unsigned int set : modifiers) {
        entry += " " + hex(set);
    }
    return entry;
}

} // namespace

std::vector<unsigned int> FakeSystemApi::XIGrabKeycode(Display*, int keycode, unsigned long window,
                                                       const std::vector<unsigned int>& modifiers) {
    expectLocked("XIGrabKeycode");
    record(xInputGrabEntry("XIGrabKeycode", keycode, window, modifiers));
    std::lock_guard<std::mutex> guard(mutex);
    // A request with a reply, as Sync.
    if (!heldBack) {
        processedSerial = requestSerial;
    }
    for (unsigned int set : modifiers) {
        if (!validState(set, XIAnyModifier)) {
            errors.push_back({requestSerial, BadValue});
            return {};
        }
    }
    std::vector<unsigned int> refused;
    for (unsigned int set : modifiers) {
        if (meetsHoldFor(static_cast<unsigned char>(keycode), set, true)) {
            refused.push_back(set);
        }
    }
    return refused;
}

void FakeSystemApi::XIUngrabKeycode(Display*, int keycode, unsigned long window,
                                    const std::vector<unsigned int>& modifiers) {
    expectLocked("XIUngrabKeycode");
    record(xInputGrabEntry("XIUngrabKeycode", keycode, window, modifiers));
}

bool FakeSystemApi::GetEventData(Display*, XGenericEventCookie* cookie) {
    expectLocked("GetEventData");
    std::lock_guard<std::mutex> guard(mutex);
    // Data that was already fetched is refused, so a cookie has to pass through FreeEventData
    // before it can be read again.
    if (cookie->extension != xInputOpcode || cookie->data != nullptr) {
        return false;
    }
    takenRawEvent = XIRawEvent{};
    takenRawEvent.evtype = cookie->evtype;
    takenRawEvent.detail = static_cast<int>(cookie->cookie);
    // Points at a single shared member, so the data holds only until the next GetEventData call.
    cookie->data = &takenRawEvent;
    return true;
}

void FakeSystemApi::FreeEventData(Display*, XGenericEventCookie* cookie) {
    expectLocked("FreeEventData");
    cookie->data = nullptr;
}

} // namespace korva::test
