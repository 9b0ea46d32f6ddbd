'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const {
    EventLog,
    blockJavaScriptThread,
    pressAndRelease,
    quietPeriod,
    repeated,
} = require('./helpers/events');
const { useXSession } = require('./helpers/session');

const x = useXSession();

describe('a held key', () => {
    const REPEAT_DELAY_MS = 200;
    const REPEAT_RATE = 40;

    test('held past the repeat delay, a bound key gives repeated presses and exactly one release', async (t) => {
        await x.run('xset', 'r', 'rate', String(REPEAT_DELAY_MS), String(REPEAT_RATE));
        t.after(() => x.run('xset', 'r', 'rate'));
        const manager = x.openManager(t);
        const log = new EventLog('F');
        manager.bind({ key: 70 }, log.callback);
        manager.io.lock();

        await x.keys.type('keydown', 'f', 'sleep', '1', 'keyup', 'f');

        const events = await log.waitForEvent((event) => !event.pressed);
        await quietPeriod();
        assert.deepEqual(log.events, events, 'an event after the first release');
        const presses = events.length - 1;
        // Some 30 repeats in the 0.8 s past the delay; a dozen leaves room for a slow server.
        assert.ok(presses >= 12, `${presses} presses before the release`);
        const [press, release] = pressAndRelease(70);
        assert.deepEqual(events, [...repeated(presses, [press]), release]);
    });
});

describe('chords typed fast', () => {
    const REPEATS = 20;
    const chords = [
        {
            what: `${REPEATS} × left Alt+Tab with xdotool's 12 ms steps`,
            binding: { key: 9, modifierKeys: [164] },
            commands: (keys) => [
                'key', '--repeat', String(REPEATS), `${keys.modifier('Alt_L')}+Tab`,
            ],
        },
        {
            what: `${REPEATS} × Control+A, Control let go together with A`,
            binding: { key: 65, modifierKeys: [162] },
            commands: (keys) => {
                const control = keys.modifier('Control_L');
                return repeated(REPEATS, [
                    'keydown', control, 'keydown', 'a', 'keyup', '--delay', '0', 'a', control,
                ]);
            },
        },
        {
            what: `${REPEATS} × Control+A, Control let go just before A`,
            binding: { key: 65, modifierKeys: [162] },
            commands: (keys) => {
                const control = keys.modifier('Control_L');
                return repeated(REPEATS, [
                    'keydown', control, 'keydown', 'a', 'keyup', '--delay', '0', control, 'a',
                ]);
            },
        },
        {
            what: `${REPEATS} × right Shift+F1, Shift let go 5 ms after F1`,
            binding: { key: 112, modifierKeys: [161] },
            commands: (keys) => {
                const shift = keys.modifier('Shift_R');
                return repeated(REPEATS, [
                    'keydown', shift, 'keydown', 'F1', 'keyup', 'F1',
                    'sleep', '0.005', 'keyup', shift,
                ]);
            },
        },
    ];
    for (const { what, binding, commands } of chords) {
        test(`${what}: every press gets its release, in order`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog(what);
            manager.bind(binding, log.callback);
            manager.io.lock();

            await x.keys.type(...commands(x.keys));

            const expected = repeated(REPEATS, pressAndRelease(binding.key));
            assert.deepEqual(await log.waitFor(expected.length), expected);
            await quietPeriod();
            assert.equal(log.events.length, expected.length);
        });
    }

    test('a key let go after its modifier and after unlock() still delivers its release to its binding', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('Control+A');
        manager.bind({ key: 65, modifierKeys: [162] }, log.callback);
        manager.io.lock();

        // The press is delivered with Control down; Control goes up, then the keyboard is
        // unlocked, and only then does A go up.
        await x.keys.down('Control_L', 'a');
        let controlDown = true;
        try {
            assert.deepEqual(await log.waitFor(1), [{ code: 65, pressed: true }]);
            await x.keys.up('Control_L');
            controlDown = false;
            manager.io.unlock();
        } finally {
            await x.keys.up(...(controlDown ? ['Control_L'] : []), 'a');
        }

        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
        const mark = x.mark();
        await x.keys.holding(['Control_L'], () => x.keys.tap('a'));
        assert.deepEqual(await x.keysReceivedSince(mark), ['Control_L', 'a']);
        await quietPeriod();
        assert.equal(log.events.length, 2, 'an event after unlock');
    });
});

describe('bursts and backlogs', () => {
    const BURST = 200;

    test(`a burst of ${BURST} taps of A with Control held goes whole to the Control+A binding`, async (t) => {
        const manager = x.openManager(t);
        const controlA = new EventLog('Control+A');
        const plainA = new EventLog('A');
        manager.bind({ key: 65, modifierKeys: [162] }, controlA.callback);
        manager.bind({ key: 65 }, plainA.callback);
        manager.io.lock();

        const control = x.keys.modifier('Control_L');
        const mark = x.mark();
        // Control goes up a moment after the burst, as a hand lets go: an engine may tell left
        // from right by the keys that are down when it reads an event, and read the last
        // ones of the burst only then.
        await x.keys.type(
            'keydown', control, 'key', '--delay', '0', '--repeat', String(BURST), 'a',
            'sleep', '0.1', 'keyup', control,
        );

        const expected = repeated(BURST, pressAndRelease(65));
        assert.deepEqual(await controlA.waitFor(expected.length), expected);
        assert.deepEqual(await x.keysReceivedSince(mark), ['Control_L']);
        await quietPeriod();
        assert.deepEqual(plainA.events, []);
        assert.equal(controlA.events.length, expected.length);
    });

    // Each way lets Control+A wait behind something, then Shift goes down and stays.
    const backlogs = [
        {
            what: 'behind 100 taps of a bound F',
            typeWith: (t, chord) =>
                x.keys.type('key', '--delay', '0', '--repeat', '100', 'f', ...chord),
            earlier: repeated(100, pressAndRelease(70)),
        },
        {
            what: 'while the JavaScript thread is blocked',
            typeWith: async (t, chord) => {
                const typist = x.keys.typeMeanwhile(t, ...chord);
                blockJavaScriptThread(1_000);
                await typist.waitForExit();
            },
            earlier: [],
        },
    ];
    for (const { what, typeWith, earlier } of backlogs) {
        test(`Control+A typed ${what} fires Control+A, not the Shift+A of a Shift pressed later`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog('F and Control+A');
            const shiftA = new EventLog('Shift+A');
            manager.bind({ key: 70 }, log.callback);
            manager.bind({ key: 65, modifierKeys: [162] }, log.callback);
            manager.bind({ key: 65, modifierKeys: [160] }, shiftA.callback);
            manager.io.lock();

            const control = x.keys.modifier('Control_L');
            const shift = x.keys.modifier('Shift_L');
            const chord = ['keydown', control, 'key', 'a', 'keyup', control, 'keydown', shift];
            try {
                await typeWith(t, chord);
                const expected = [...earlier, ...pressAndRelease(65)];
                assert.deepEqual(await log.waitFor(expected.length), expected);
                await quietPeriod();
            } finally {
                await x.keys.up('Shift_L');
            }
            assert.deepEqual(shiftA.events, []);
        });
    }

    test('events of several bindings reach JavaScript in typing order while the JavaScript thread is busy', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('F, A, B and C');
        const BUSY_MS = 1_500;
        manager.bind({ key: 70 }, (event) => {
            log.callback(event);
            if (event.pressed) {
                blockJavaScriptThread(BUSY_MS);
            }
        });
        for (const code of [65, 66, 67]) {
            manager.bind({ key: code }, log.callback);
        }
        manager.io.lock();

        // The first press of F blocks the thread while the rest is typed.
        const typist = x.keys.typeMeanwhile(t, 'key', 'f', 'a', 'b', 'c', 'a', 'b', 'c');
        const expected = [70, 65, 66, 67, 65, 66, 67].flatMap(pressAndRelease);
        const timeoutMs = BUSY_MS + 5_000;
        assert.deepEqual(await log.waitFor(expected.length, { timeoutMs }), expected);
        await typist.waitForExit();
    });
});
