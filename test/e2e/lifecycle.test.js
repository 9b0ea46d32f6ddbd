'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const { startXSession } = require('../../scripts/x-session');
const { pressAndRelease } = require('./helpers/events');
const { runFixture, startFixture } = require('./helpers/processes');
const { killXServer, useXSession } = require('./helpers/session');

const x = useXSession();

const FACTORY_LINE = /^DesktopShortcutManagerFactory => Created (dummy|GNOME) shortcut manager$/;
const EXIT_TIMEOUT_MS = 10_000;
const EXITED_NORMALLY = { code: 0, signal: null };

describe('processes that use the module', () => {
    const scripts = [
        { steps: ['bind:65', 'unbind:65'], lines: [] },
        {
            steps: ['bind:65', 'bind:65+160', 'lock', 'unbind:65', 'unbind:65+160', 'unlock'],
            lines: ['[KeyboardApi] Locked', '[KeyboardApi] Unlocked'],
        },
        {
            steps: ['lock', 'bind:112', 'unlock', 'unbind:112'],
            lines: ['[KeyboardApi] Locked', '[KeyboardApi] Unlocked'],
        },
        // A second lock or unlock in a row does nothing and writes nothing.
        {
            steps: ['unlock', 'lock', 'lock', 'unlock', 'unlock'],
            lines: ['[KeyboardApi] Locked', '[KeyboardApi] Unlocked'],
        },
    ];
    for (const { steps, lines } of scripts) {
        test(`a script that calls ${steps.join(', ')} ends by itself`, async () => {
            const result = await runFixture('steps.js', steps, {
                display: x.display,
                timeoutMs: EXIT_TIMEOUT_MS,
            });
            assert.deepEqual({ code: result.code, signal: result.signal }, EXITED_NORMALLY);
            assert.match(result.lines[0], FACTORY_LINE);
            assert.deepEqual(result.lines.slice(1), [...lines, 'done']);
        });
    }

    test('after the exit-time shutdown, unbind and unlock do nothing and bind and lock throw', async () => {
        const result = await runFixture('exit-time-calls.js', [], {
            display: x.display,
            timeoutMs: EXIT_TIMEOUT_MS,
        });
        assert.deepEqual({ code: result.code, signal: result.signal }, EXITED_NORMALLY);
        const exiting = 'Error: IOManager has no keyboard engine: the process is exiting';
        assert.deepEqual(result.lines.slice(1), [
            '[KeyboardApi] Locked',
            `bind threw ${exiting}`,
            `lock threw ${exiting}`,
        ]);
    });

    test('terminating a worker that holds a locked IOManager shuts it down without a crash', async () => {
        const child = startFixture('terminated-worker.js', [], { display: x.display });
        try {
            await child.waitForLine('locked');
            const whileLocked = x.mark();
            await x.keys.tap('a');
            assert.deepEqual(await x.keysReceivedSince(whileLocked), [], 'the worker grabbed A');

            child.send('terminate');
            await child.waitForLine('terminated');
            const afterTermination = x.mark();
            await x.keys.tap('a');
            assert.deepEqual(await x.keysReceivedSince(afterTermination), ['a']);
            const status = await child.waitForExit({ timeoutMs: EXIT_TIMEOUT_MS });
            assert.deepEqual({ code: status.code, signal: status.signal }, EXITED_NORMALLY);
        } finally {
            await child.stop();
        }
    });

    test('an exception thrown by a callback reaches process uncaughtException, and the next event still arrives', async (t) => {
        const child = startFixture('throwing-callback.js', [], { display: x.display });
        t.after(() => child.stop());
        await child.waitForLine('locked');

        await x.keys.tap('a');

        assert.deepEqual(await child.waitForExit({ timeoutMs: EXIT_TIMEOUT_MS }), EXITED_NORMALLY);
        assert.match(child.lines[0], FACTORY_LINE);
        assert.deepEqual(child.lines.slice(1), [
            '[KeyboardApi] Locked',
            'locked',
            'uncaught thrown on the press',
            'event {"code":65,"pressed":false}',
            '[KeyboardApi] Unlocked',
        ], `stderr: ${child.stderr}`);
    });

    for (const setUp of ['at the top level', 'inside a function']) {
        test(`a bound IOManager set up ${setUp} and no longer referenced works through collections until its last unbind, then is collected`, async (t) => {
            const child = startFixture('unreferenced-manager.js', [setUp], {
                display: x.display,
                nodeArgs: ['--expose-gc'],
            });
            t.after(() => child.stop());
            await child.waitForLine('locked');

            // Each event of A collects garbage again.
            const whileBound = x.mark();
            await x.keys.tap('a', 'a', 'a');
            const events = await child.waitForLines(6, (line) => line.startsWith('event '));
            const typed = [1, 2, 3].flatMap(() => pressAndRelease(65));
            assert.deepEqual(events, typed.map((event) => `event ${JSON.stringify(event)}`));
            assert.deepEqual(await x.keysReceivedSince(whileBound), []);

            await x.keys.tap('b');
            assert.equal(await child.waitForLine(/^(unbound|collected while bound)$/), 'unbound');
            const ended = await child.waitForLine(/^ended /);
            assert.deepEqual(JSON.parse(ended.slice('ended '.length)), {
                engineThreads: 1,
                running: 0,
            });
            // With its bindings gone, nothing keeps the process.
            const status = await child.waitForExit({ timeoutMs: EXIT_TIMEOUT_MS });
            assert.deepEqual(status, EXITED_NORMALLY);
            assert.ok(!child.lines.includes('[KeyboardApi] Unlocked'), child.lines.join('\n'));

            const afterCollection = x.mark();
            await x.keys.tap('a');
            assert.deepEqual(await x.keysReceivedSince(afterCollection), ['a']);
        });
    }
});

describe('many IOManager objects', () => {
    const MANAGERS = 200;
    // A to T: one locked object grabs each of them.
    const GRABBED_KEYS = Array.from({ length: 20 }, (_, index) => 65 + index);
    const keysyms = GRABBED_KEYS.map((code) => String.fromCharCode(code).toLowerCase());
    const CREATE_TIMEOUT_MS = 60_000;
    const COLLECT_TIMEOUT_MS = 30_000;

    test(`${MANAGERS} objects, some locked with bindings, leave no thread, file descriptor or grab behind once unbound and collected`, async (t) => {
        const plan = { managers: MANAGERS, grabbedKeys: GRABBED_KEYS };
        const child = startFixture('many-managers.js', [JSON.stringify(plan)], {
            display: x.display,
            nodeArgs: ['--expose-gc'],
        });
        t.after(() => child.stop());
        const created = await child.waitForLine(/^created /, { timeoutMs: CREATE_TIMEOUT_MS });
        const { baseline, now: alive } = JSON.parse(created.slice('created '.length));
        assert.ok(alive.threads >= baseline.threads + MANAGERS, `no thread per engine: ${created}`);

        const whileAlive = x.mark();
        await x.keys.tap(...keysyms);
        const expected = GRABBED_KEYS.flatMap((code) =>
            [true, false].map((pressed) => `event ${JSON.stringify({ code, pressed })}`),
        );
        // Each key has an engine of its own: their lines come in any order.
        const events = await child.waitForLines(expected.length, (line) => line.startsWith('event '));
        assert.deepEqual(events.sort(), expected.sort());
        assert.deepEqual(await x.keysReceivedSince(whileAlive), []);

        child.send('drop');
        const collected = await child.waitForLine(/^collected /, {
            timeoutMs: COLLECT_TIMEOUT_MS,
        });
        assert.deepEqual(JSON.parse(collected.slice('collected '.length)), {
            baseline,
            now: baseline,
        });

        // The process still runs: the unbinds, and the collection of the objects locked
        // without bindings, have dropped the grabs.
        await x.settle();
        const afterCollection = x.mark();
        await x.keys.tap(...keysyms);
        assert.deepEqual(await x.keysReceivedSince(afterCollection), keysyms);

        child.send('quit');
        assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
        assert.deepEqual(
            child.lines.filter((line) => line.includes('ErrorHandler')),
            [],
            'an X error',
        );
    });
});

describe('losing the X server', () => {
    // The I/O error handler ends the process with status 1.
    const ENDED_BY_XLIB = { code: 1, signal: null };
    const cases = [
        {
            what: 'a locked IOManager waiting for keys',
            fixture: 'locked-manager.js',
            args: [JSON.stringify([{ key: 65 }, { key: 66, modifierKeys: [160] }])],
            ready: 'locked',
            signal: 'SIGKILL',
        },
        {
            what: 'a locked IOManager waiting for keys',
            fixture: 'locked-manager.js',
            args: [JSON.stringify([{ key: 65 }])],
            ready: 'locked',
            signal: 'SIGTERM',
        },
        {
            what: 'an IOManager busy binding, unbinding, locking and unlocking',
            fixture: 'churn.js',
            args: [
                JSON.stringify({
                    survivors: [{ label: 'A', descriptor: { key: 65 } }],
                    churned: [
                        { label: 'B', descriptor: { key: 66 } },
                        { label: 'Shift+C', descriptor: { key: 67, modifierKeys: [160] } },
                    ],
                    durationMs: 60_000,
                }),
            ],
            ready: 'churning',
            signal: 'SIGKILL',
        },
    ];
    for (const { what, fixture, args, ready, signal } of cases) {
        test(`${what}, its X server ended by ${signal}: the process reports the lost connection and ends`, async (t) => {
            // A server of its own: the file's server must outlive its other tests.
            const session = await startXSession();
            t.after(() => session.stop());
            const child = startFixture(fixture, args, { display: session.display });
            t.after(() => child.stop());
            await child.waitForLine(ready);

            await killXServer(session, signal);

            assert.deepEqual(await child.waitForExit(), ENDED_BY_XLIB);
            const prefix =
                `SystemApi => XIOErrorHandler caught error on display '${session.display}', ` +
                'fatal IO error: ';
            const reports = child.lines.filter((line) => line.includes('XIOErrorHandler'));
            assert.equal(reports.length, 1, child.lines.join('\n'));
            assert.ok(reports[0].startsWith(prefix), reports[0]);
            assert.ok(reports[0].length > prefix.length, `no error text: ${reports[0]}`);
        });
    }
});

// The server's smallest limit; every IOManager holds one connection.
test("at the X server's client limit, new IOManager() throws an Error with the server's reason", async (t) => {
    const session = await startXSession({ maxClients: 64 });
    t.after(() => session.stop());
    const result = await runFixture('open-display.js', ['until-refused'], {
        display: session.display,
        timeoutMs: EXIT_TIMEOUT_MS,
    });
    assert.deepEqual({ code: result.code, signal: result.signal }, EXITED_NORMALLY);
    const threw = result.lines.find((line) => line.startsWith('threw '));
    assert.ok(threw, result.lines.join('\n'));
    const error = JSON.parse(threw.slice('threw '.length));
    assert.deepEqual({ name: error.name, message: error.message }, {
        name: 'Error',
        message: `[KeyboardApi] Cannot open the X display '${session.display}': ` +
            'the X server refused the connection: Maximum number of clients reached',
    });
    assert.ok(error.after > 32 && error.after < 64, `refused after ${error.after} objects`);
});

describe('without an X server', () => {
    function unusedDisplay() {
        let number = 1000;
        const taken = (n) =>
            fs.existsSync(`/tmp/.X${n}-lock`) || fs.existsSync(`/tmp/.X11-unix/X${n}`);
        while (taken(number)) {
            number += 1;
        }
        return `:${number}`;
    }

    const unset = (message) => /DISPLAY/.test(message) && /not set|unset/i.test(message);
    const cases = [
        { when: 'DISPLAY names a display where nothing listens', display: unusedDisplay() },
        { when: 'DISPLAY is unset', display: null, names: unset },
        { when: 'DISPLAY is empty', display: '', names: unset },
    ];
    for (const { when, display, names = (message) => message.includes(display) } of cases) {
        test(`when ${when}, new IOManager() throws an Error that says so`, async () => {
            const result = await runFixture('open-display.js', [], {
                display,
                timeoutMs: EXIT_TIMEOUT_MS,
            });

            assert.deepEqual({ code: result.code, signal: result.signal }, EXITED_NORMALLY);
            assert.match(result.lines[0], FACTORY_LINE);
            assert.match(result.lines[1], /^threw /);
            const error = JSON.parse(result.lines[1].slice('threw '.length));
            assert.equal(error.name, 'Error');
            assert.ok(names(error.message), `the message names no display: ${error.message}`);
            assert.equal(result.lines[2], 'alive');
        });
    }
});
