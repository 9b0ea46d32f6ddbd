'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const { runFixture, startFixture } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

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

    test('an exception thrown by a callback reaches process uncaughtException, and the next event still arrives', async (t) => {
        const child = startFixture('throwing-callback.js', [], { display: x.display });
        t.after(() => child.stop());
        await child.waitForLine('locked');
        await x.settle();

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

    test('garbage collection of a locked IOManager ends its thread and its grabs', async (t) => {
        const child = startFixture('collected-manager.js', [], {
            display: x.display,
            nodeArgs: ['--expose-gc'],
        });
        t.after(() => child.stop());
        await child.waitForLine('locked');
        await x.settle();

        const whileLocked = x.mark();
        await x.keys.tap('a');
        await child.waitForLine('event {"code":65,"pressed":false}');
        assert.deepEqual(await x.keysReceivedSince(whileLocked), []);

        child.send('drop');
        const collected = await child.waitForLine(/^collected /);
        const threads = JSON.parse(collected.slice('collected '.length));
        assert.deepEqual(threads, {
            baseline: threads.baseline,
            engineThreads: 1,
            stillRunning: 0,
            now: threads.baseline,
        });

        // The connection is closed, and the server dropped its grabs with it.
        await x.settle();
        const afterCollection = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await x.keysReceivedSince(afterCollection), ['a']);

        assert.deepEqual(await child.waitForExit({ timeoutMs: EXIT_TIMEOUT_MS }), EXITED_NORMALLY);
        assert.ok(!child.lines.includes('[KeyboardApi] Unlocked'), child.lines.join('\n'));
    });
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
