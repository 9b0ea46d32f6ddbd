#pragma once

#include "keyboard/GrabTable.h"
#include "keyboard/Keymap.h"
#include "keys/KeyChord.h"
#include "keys/KeyCombination.h"
#include "keys/UntakenCombination.h"
#include "system/x11/ISystemApi.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korva::platform::Linux {

// The engine's key grabs on its connection, and all it knows of them: which requests each
// combination makes (GrabTable) on the keymap they were made on, the grabs sent whose answer
// is unread, and the answers. A refused grab is reported in a line naming its modifiers; an
// AnyModifier grab refused whole is taken apart state by state. After a lock, grabJustFreed
// waits for the keys a desktop has just let go of (KeyGrabsFreed.cpp), asking the server
// who holds them (KeyGrabsProbes.cpp). Called under the
// engine mutex, and but for grabJustFreed under the display lock as well.
class KeyGrabs {
public:
    // Per X key code, modifier states.
    using KeyStates = std::map<int, std::set<unsigned int>>;

    // xinput: whether the server offers XInput 2, with which a desktop may grab too.
    KeyGrabs(std::shared_ptr<ISystemApi> systemApi, Display* display, unsigned long rootWindow,
             Keymap keymap, bool xinput);

    const Keymap& keymap() const { return currentKeymap; }
    // Takes the keymap read anew; whether the grabs made on the old one are on other keys now.
    bool replaceKeymap(Keymap current);

    bool holds(const KeyCombination& combination) const { return table.holds(combination); }
    // Key code 0 in a grab means AnyKey: a combination no key produces is skipped, in a line.
    void grab(const KeyCombination& combination);
    void ungrab(const KeyCombination& combination);
    void releaseAll();
    // Selects the root window's key events, once for the connection: the selection stays until
    // the display is closed, and selecting it again makes the server send other clients on the
    // root window a release too many.
    void selectRootWindow();

    // Whether grabs were sent whose answer has not been read.
    bool awaitsAnswers() const { return !unansweredGrabs.empty(); }
    // Waits for the server to have handled every grab sent, and answers its refusals.
    void settle();
    // The refusals read so far, answered: says which combinations stay another client's.
    void answerRefusals();
    // The combinations that the grabs and answers since the last call left untaken.
    UntakenCombinations takeUntaken() { return std::exchange(untaken, {}); }

    // The grabs a lock makes once the desktop has let go of the shortcuts it just switched off:
    // the bound combinations on them (freed), and, once the desktop has let go of every one of
    // switchedOff and it has stayed so, the combinations bound without modifiers (alone), whose
    // grab takes every state of the key. Until then, or until a limit, refusals of freed are asked
    // again and the switched-off combinations tried with XInput 2 grabs, which meet the desktops
    // that grab so; only what is still refused then is answered. Takes the display lock itself;
    // when it returns, the server has handled all of it.
    // kept: shortcuts the desktop holds and keeps (heldElsewhere before the lock's change):
    // while one of them is free, the desktop is grabbing all its keys anew, and a key it has
    // let go of may be grabbed again in the same pass; so the freed keys count as let go only
    // while all of kept are held.
    void grabJustFreed(const std::vector<KeyCombination>& freed,
                       const std::vector<KeyChord>& switchedOff,
                       const std::vector<KeyCombination>& alone, const std::vector<KeyChord>& kept);
    // Those of chords that another client holds now, asked in the state with every lock key
    // on, which nobody types. Takes the display lock itself.
    std::vector<KeyChord> heldElsewhere(const std::vector<KeyChord>& chords);

private:
    // A grab whose answer has not been read: its serial, to match the server's refusal with it.
    struct SentGrab {
        unsigned long serial;
        int keycode;
        unsigned int modifiers;
    };

    void send(const std::vector<GrabRequest>& requests);
    void grabKey(int keycode, unsigned int modifiers);
    // Where the server refused a key without modifiers (another client holds it with some),
    // grabs the key's modifier states one by one instead: the states refused then.
    KeyStates withStatesOneByOne(KeyStates refused);
    // Prints a line for each refused combination and notes the combinations they leave untaken.
    void reportRefusals(const KeyStates& refused);
    void noteUntaken(const KeyCombination& combination, UntakenCombination::Reason reason,
                     const std::string& message);
    // Per X key code, the modifier states of the grabs refused among the errors read so far;
    // the grabs answered are waited for no more.
    KeyStates takeRefusals();
    void grabStatesOneByOne(const std::vector<int>& keycodes, KeyStates& refused);
    // The bits the lock keys add to a state.
    unsigned int lockBits() const;

    // The states of a combination's grab that the desktop gave up; none for a key no key of
    // the keyboard produces.
    void addFreedStates(int xKeycode, unsigned int mask, KeyStates& states) const;
    // Waits for the server, with no line from the error handler: the refusals then.
    KeyStates quietRefusals();
    // Those of the states refused that a combination of freed covers.
    KeyStates freedAmong(const KeyStates& refused, const KeyStates& freed) const;
    // The states of freed that an XInput 2 grab (or also a core grab, with core) finds
    // another client's; each grab is let go at once.
    KeyStates heldForXInput(const KeyStates& freed);
    KeyStates heldForCore(const KeyStates& states);
    // Until none of states is held elsewhere and has stayed so for quietFor, or until deadline:
    // what is still held then.
    // Counted as free only at a probe that finds every state of kept held.
    KeyStates waitUntilFree(const KeyStates& states, bool core,
                            std::chrono::steady_clock::time_point deadline,
                            std::chrono::steady_clock::duration quietFor, const KeyStates& kept);
    // The X key code of chord and its state with every lock key on; none for a chord no key
    // produces. Under the display lock.
    std::optional<std::pair<int, unsigned int>> lockedStateOf(const KeyChord& chord) const;
    // The states of the desktop's kept shortcuts that a wait asks for, and the one found free
    // while all the others were held, since when.
    struct KeptStates {
        KeyStates asked;
        std::optional<std::pair<int, unsigned int>> aloneFree;
        std::chrono::steady_clock::time_point aloneFreeSince;
    };
    // Whether another client holds every state kept asks for, with a core or an XInput 2 grab.
    // One that has stayed free for a while when all the others were held is asked for no more.
    bool keptHeld(KeptStates& kept);
    // Those of states another client holds with an XInput 2 grab, or with core also with a
    // core grab.
    KeyStates heldByOthers(const KeyStates& states, bool core);

    std::shared_ptr<ISystemApi> systemApi;
    Display* display;
    unsigned long rootWindow;
    bool xinput;
    Keymap currentKeymap;
    GrabTable table;
    // In the order sent.
    std::deque<SentGrab> unansweredGrabs;
    bool rootWindowSelected = false;
    UntakenCombinations untaken;
    // The lines of the grabs the server refused, by X key code and modifiers, while the table
    // holds them: a combination bound onto one later is as untaken, though it sends nothing.
    std::map<std::pair<int, unsigned int>, std::string> refusedGrabs;
};

} // namespace korva::platform::Linux
