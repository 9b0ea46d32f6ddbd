'use strict';

// Binds left Ctrl+A, left Shift+F1 and Escape, locks the keyboard, prints every event and
// unlocks after a while (20 s, or --seconds N).
//
// With DISPLAY set it waits for your keys. Without DISPLAY it starts an X server of its own,
// runs itself against it in a child process and types the keys there through XTest.

const { spawn } = require('node:child_process');
const EventEmitter = require('node:events');
const readline = require('node:readline');

const { startXSession, xdotool } = require('../scripts/x-session');

// keys: what the headless run types, as X keysym names, modifiers first.
const BINDINGS = [
    { name: 'left Ctrl+A', descriptor: { key: 65, modifierKeys: [162] }, keys: ['Control_L', 'a'] },
    {
        name: 'left Shift+F1',
        descriptor: { key: 112, modifierKeys: [160] },
        keys: ['Shift_L', 'F1'],
    },
    { name: 'Escape', descriptor: { key: 27 }, keys: ['Escape'] },
];
const DESKTOP_SECONDS = 20;
const HEADLESS_SECONDS = 4;
const EVENT_TIMEOUT_MS = 5_000;

function secondsFromArguments() {
    const index = process.argv.indexOf('--seconds');
    return index === -1 ? DESKTOP_SECONDS : Number(process.argv[index + 1]);
}

function runOnDisplay(seconds) {
    // Loaded only now: the engine opens the display named by DISPLAY.
    const { IOManager } = require('..');
    const io = new IOManager();
    for (const { name, descriptor } of BINDINGS) {
        io.bind(descriptor, (event) => console.log(`${name.padEnd(14)} ${JSON.stringify(event)}`));
    }
    io.lock();
    console.log(`Locked for ${seconds} s on ${process.env.DISPLAY}. Press ` +
        `${BINDINGS.map(({ name }) => name).join(', ')}.`);

    let timer;
    const finish = () => {
        clearTimeout(timer);
        process.off('SIGINT', finish);
        io.unlock();
        // Unbound callbacks no longer keep the process alive.
        for (const { descriptor } of BINDINGS) {
            io.unbind(descriptor);
        }
        console.log('Done.');
    };
    timer = setTimeout(finish, seconds * 1000);
    // Ctrl+C must not leave the desktop's shortcuts switched off.
    process.once('SIGINT', finish);
}

// Resolves when the child prints a line that `matches`.
function lineFrom(child, matches) {
    return new Promise((resolve, reject) => {
        const onLine = (line) => {
            if (matches(line)) {
                finish();
                resolve(line);
            }
        };
        const onExit = () => {
            finish();
            reject(new Error('the demo ended early'));
        };
        const timer = setTimeout(() => {
            finish();
            reject(new Error(`no such line within ${EVENT_TIMEOUT_MS} ms`));
        }, EVENT_TIMEOUT_MS);
        const finish = () => {
            clearTimeout(timer);
            child.lines.off('line', onLine);
            child.off('exit', onExit);
        };
        child.lines.on('line', onLine);
        child.once('exit', onExit);
    });
}

async function typeKeys(display, child) {
    for (const { name, descriptor, keys } of BINDINGS) {
        const modifiers = keys.slice(0, -1);
        const key = keys[keys.length - 1];
        console.log(`[demo] typing ${name} through XTest`);
        const released = lineFrom(child, (line) =>
            line.endsWith(JSON.stringify({ code: descriptor.key, pressed: false })));
        // Awaited below; a failure before that must not leave it unhandled.
        released.catch(() => {});
        if (modifiers.length > 0) {
            await xdotool(display, 'keydown', ...modifiers);
        }
        try {
            await xdotool(display, 'key', key);
            // The module reads the modifiers when it handles the key, so they stay down till then.
            await released;
        } finally {
            if (modifiers.length > 0) {
                await xdotool(display, 'keyup', ...modifiers.reverse());
            }
        }
    }
}

function startChild(display) {
    const child = spawn(process.execPath, [__filename, '--seconds', String(HEADLESS_SECONDS)], {
        env: { ...process.env, DISPLAY: display },
        stdio: ['ignore', 'pipe', 'inherit'],
    });
    // Forwards the child's output line by line and announces each line to lineFrom().
    child.lines = new EventEmitter();
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
        console.log(line);
        child.lines.emit('line', line);
    });
    child.exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
    return child;
}

async function runHeadless() {
    console.log('[demo] DISPLAY is not set: starting a private Xvfb');
    const session = await startXSession();
    console.log(`[demo] Xvfb is on ${session.display} (pid ${session.pid})`);
    const child = startChild(session.display);
    const interrupt = () => child.kill('SIGINT');
    process.on('SIGINT', interrupt);
    try {
        // lock() returns once the server has its grabs.
        await lineFrom(child, (line) => line === '[KeyboardApi] Locked');
        await typeKeys(session.display, child);
        console.log(`[demo] waiting for the unlock after ${HEADLESS_SECONDS} s`);
        process.exitCode = await child.exited;
    } catch (error) {
        child.kill();
        await child.exited;
        throw error;
    } finally {
        process.off('SIGINT', interrupt);
        // Only after the child has ended: losing its X server would end it.
        await session.stop();
        console.log('[demo] Xvfb stopped');
    }
}

function fail(error) {
    console.error(`[demo] ${error.message}`);
    process.exitCode = 1;
}

if (process.env.DISPLAY) {
    try {
        runOnDisplay(secondsFromArguments());
    } catch (error) {
        fail(error);
    }
} else {
    runHeadless().catch(fail);
}
