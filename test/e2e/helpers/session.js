'use strict';

// One private X server per test file, with a focused window standing in for the user's
// application, keys typed into it, and IOManager objects that are gone before the server.

const { before, after } = require('node:test');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const v8 = require('node:v8');
const vm = require('node:vm');

const { startXSession, xClient, xdotool } = require('../../../scripts/x-session');
const { collectUntilEnded, threadIds, threadsStartedSince } = require('./engine-threads');
const { REPOSITORY, LineProcess, startTool, toolPath } = require('./processes');
const { eventually } = require('./waiting');

// Typed after the keys under test: once the recorder has it, every key before it has been
// delivered too. No test binds it.
const SENTINEL_KEY = 'z';
const COLLECT_TIMEOUT_MS = 5_000;
// What another client did (closed its connection, changed the keymap) takes effect when the
// server, and then the engine, get to it: no client can ask when that was.
const SETTLE_MS = 100;

// For a modifier keysym, xdotool also presses the first key of that modifier (Shift_R comes
// with Shift_L), so modifiers are typed by their key codes, which xdotool presses alone.
const MODIFIER_KEYSYMS = [
    'Shift_L', 'Shift_R', 'Control_L', 'Control_R', 'Alt_L', 'Alt_R', 'Super_L', 'Super_R',
];

// The X key codes that produce the keysyms in the server's keymap as it is now, as text
// (which xdotool takes as a key code); '0' for a keysym that no key produces.
function keycodesOf(display, keysyms) {
    const output = execFileSync(toolPath('x-keycode'), keysyms, {
        env: { ...process.env, DISPLAY: display },
        encoding: 'utf8',
    });
    return output.trim().split('\n');
}

function modifierKeycodes(display) {
    const keycodes = keycodesOf(display, MODIFIER_KEYSYMS);
    return new Map(MODIFIER_KEYSYMS.map((keysym, index) => [keysym, keycodes[index]]));
}

function keyboard(display) {
    const keycodes = modifierKeycodes(display);
    const exact = (names) => names.map((name) => keycodes.get(name) ?? name);
    const keys = {
        tap: (...names) => xdotool(display, 'key', ...exact(names)),
        down: (...names) => xdotool(display, 'keydown', ...exact(names)),
        up: (...names) => xdotool(display, 'keyup', ...exact(names)),
        // One xdotool run of chained commands ("keydown 37 key a keyup 37"), so that their
        // timing is xdotool's and not that of process starts.
        type: (...commands) => xdotool(display, ...commands),
        // The same in the background, for typing while the JavaScript thread is blocked;
        // stopped when test `t` ends.
        typeMeanwhile(t, ...commands) {
            const typist = new LineProcess('xdotool', commands, { display });
            t.after(() => typist.stop());
            return typist;
        },
        // The key code of each modifier keysym, for xdotool command lines of a test's own.
        modifier: (name) => keycodes.get(name),
        // A keysym on a key's second level (such as "1" on a French keyboard) makes xdotool
        // press Shift with it: a test that means the key alone types its key code.
        keycodes: (...keysyms) => keycodesOf(display, keysyms),
        // The engine looks at which side of a modifier is down when it reads a key event:
        // the modifiers stay down until `action` has seen its events.
        async holding(modifiers, action) {
            if (modifiers.length === 0) {
                return action();
            }
            await keys.down(...modifiers);
            try {
                return await action();
            } finally {
                await keys.up(...[...modifiers].reverse());
            }
        },
    };
    return keys;
}

async function startRecorder(display) {
    const recorder = startTool('x-key-recorder', [], { display });
    await recorder.waitForLine('ready');
    return recorder;
}

function pressedKey(line) {
    const [kind, name] = line.split(' ');
    return kind === 'press' ? name : undefined;
}

// Plain `node --test` has no gc(); the flag still works when set at run time.
function garbageCollector() {
    if (typeof globalThis.gc === 'function') {
        return globalThis.gc;
    }
    v8.setFlagsFromString('--expose-gc');
    return vm.runInNewContext('gc');
}

async function collectManagers(engineThreads) {
    const alive = await collectUntilEnded([...engineThreads], {
        gc: garbageCollector(),
        timeoutMs: COLLECT_TIMEOUT_MS,
    });
    if (alive.length > 0) {
        throw new Error(
            `engine threads ${alive} still run: an IOManager is still reachable, so ` +
                'its X server is left for the exit of the process',
        );
    }
}

// Kills a session's Xvfb with `signal` and waits for it to end. A server killed with SIGKILL
// cannot remove its socket file (nor, in versions that write one, its lock file). Both are
// stale once no server listens on the display's abstract socket, which Xlib tries first, and
// a lock file is only removed while it still names the killed server.
async function killXServer(session, signal) {
    process.kill(session.pid, signal);
    await session.stop();
    const number = session.display.slice(1);
    const listening = fs
        .readFileSync('/proc/net/unix', 'utf8')
        .split('\n')
        .some((line) => line.endsWith(` @/tmp/.X11-unix/X${number}`));
    if (listening) {
        return;
    }
    const lockFile = `/tmp/.X${number}-lock`;
    const lockOwner = fs.existsSync(lockFile) ? fs.readFileSync(lockFile, 'utf8').trim() : null;
    if (lockOwner === String(session.pid)) {
        fs.rmSync(lockFile, { force: true });
    }
    fs.rmSync(`/tmp/.X11-unix/X${number}`, { force: true });
}

// Registers the file's before() and after() hooks; the returned object is filled in before().
// With `recorder`, a focused x-key-recorder window receives every key nobody grabs. `sentinel`
// is the key keysReceivedSince() types last; no test of the file may bind it.
function useXSession({ recorder = true, sentinel = SENTINEL_KEY } = {}) {
    const engineThreads = new Set();
    const x = {
        display: undefined,
        IOManager: undefined,
        recorder: undefined,
        keys: undefined,

        // A new IOManager whose bindings made through bind() are removed, and which is
        // unlocked, when test `t` ends. close() drops the fixture's reference, so the object
        // can be collected before the X server stops.
        openManager(t, ...constructorArguments) {
            const known = threadIds();
            const io = new x.IOManager(...constructorArguments);
            for (const id of threadsStartedSince(known)) {
                engineThreads.add(id);
            }
            const manager = {
                io,
                bound: [],
                bind(descriptor, callback) {
                    const untaken = manager.io.bind(descriptor, callback);
                    manager.bound.push(descriptor);
                    return untaken;
                },
                close() {
                    if (!manager.io) {
                        return;
                    }
                    for (const descriptor of manager.bound) {
                        try {
                            manager.io.unbind(descriptor);
                        } catch {
                            // The test has unbound it itself.
                        }
                    }
                    manager.io.unlock();
                    manager.io = null;
                    manager.bound = [];
                },
            };
            t.after(async () => {
                manager.close();
            });
            return manager;
        },

        // Runs an X client (xset, setxkbmap, xmodmap) against the session's server.
        run(command, ...args) {
            return xClient(x.display, command, ...args);
        },

        // Stops the server (SIGSTOP) and has a process of its own let it go on after `ms`, so
        // that it goes on also while this thread waits for it inside a call.
        stopServerFor(ms) {
            process.kill(session.pid, 'SIGSTOP');
            const waker = spawn('sh', ['-c', `sleep ${ms / 1000}; kill -CONT ${session.pid}`], {
                stdio: 'ignore',
            });
            return new Promise((resolve) => waker.once('exit', resolve));
        },

        // After another client's change: until the server and the engine have acted on it.
        settle() {
            return new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
        },

        mark() {
            return x.recorder.lines.length;
        },

        // The modifier state (Xlib's state bits) that the focused window sees with a key.
        async windowState() {
            const mark = x.mark();
            await x.keysReceivedSince(mark);
            const line = x.recorder.lines
                .slice(mark)
                .find((entry) => entry.startsWith(`press ${sentinel} `));
            return Number(line.split('state=')[1]);
        },

        // The keys of `keysyms` that x-key-grabber, another client, cannot grab under any
        // modifiers: someone (the module) still grabs them.
        async keysRefusedToAnotherClient(keysyms) {
            const refused = [];
            for (const keysym of keysyms) {
                const grabber = startTool('x-key-grabber', [keysym], { display: x.display });
                try {
                    if ((await grabber.waitForLine(/^(grabbed|refused)$/)) === 'refused') {
                        refused.push(keysym);
                    }
                } finally {
                    await grabber.stop();
                }
            }
            return refused;
        },

        // Waits until another client can grab none of `keysyms`: the engine has grabbed the
        // keys that carry them now, after a keymap change that it reads when it gets to it.
        untilRefusedToAnotherClient(keysyms) {
            return eventually(() => x.keysRefusedToAnotherClient(keysyms), keysyms,
                'not grabbed after the keymap change');
        },

        // The keys pressed in the recorder's window since `mark`.
        async keysReceivedSince(mark) {
            await x.keys.tap(sentinel);
            const sentinelLine = await x.recorder.waitForLine(
                (line) => pressedKey(line) === sentinel,
                { from: mark },
            );
            const end = x.recorder.lines.indexOf(sentinelLine, mark);
            return x.recorder.lines.slice(mark, end).map(pressedKey).filter(Boolean);
        },
    };
    let session;

    before(async () => {
        session = await startXSession();
        x.display = session.display;
        // The module's engines open the display named by DISPLAY.
        process.env.DISPLAY = session.display;
        x.IOManager = require(REPOSITORY).IOManager;
        x.keys = keyboard(session.display);
        if (recorder) {
            x.recorder = await startRecorder(session.display);
        }
    });

    after(async () => {
        await x.recorder?.stop();
        // Losing its X server ends a process that still has an engine (Xlib's rule).
        await collectManagers(engineThreads);
        await session?.stop();
    });

    return x;
}

module.exports = { SENTINEL_KEY, keyboard, killXServer, startRecorder, useXSession };
