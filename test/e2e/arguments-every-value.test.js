'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { CALLS } = require('./fixtures/bad-input-calls');
const { pressAndRelease, quietPeriod } = require('./helpers/events');
const { startFixture } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

const EXITED_NORMALLY = { code: 0, signal: null };
const LOCK_TIMEOUT_MS = 10_000;

// What the successful calls leave bound, by the label of its callback, and the keys that fire it.
const BOUND = [
    { label: 'A', code: 65, key: 'a' },
    { label: 'B', code: 66, key: 'b' },
    { label: 'C', code: 67, key: 'c' },
    { label: 'Shift+Control+D', code: 68, key: 'd', holding: ['Shift_L', 'Control_L'] },
    { label: 'Shift+E', code: 69, key: 'e', holding: ['Shift_L'] },
    { label: 'Shift_R+Alt+H', code: 72, key: 'h', holding: ['Shift_R', 'Alt_L'] },
    { label: 'Control_R+I', code: 73, key: 'i', holding: ['Control_R'] },
    { label: 'J', code: 74, key: 'j' },
    { label: 'K', code: 75, key: 'k' },
    { label: 'L', code: 76, key: 'l' },
    { label: 'M', code: 77, key: 'm' },
    { label: 'N', code: 78, key: 'n' },
    // Through a Proxy of its modifier list, which is the array it stands for.
    { label: 'S', code: 83, key: 's' },
    { label: 'Shift+S', code: 83, key: 's', holding: ['Shift_L'] },
];
// Bound too, but no key produces these codes, so lock skips them with a line each.
const UNGRABBABLE = [0, 3735027712, 4294967231, 4294967295];
// Combinations that only failed or undone calls named: the focused window still gets them.
const NOT_BOUND = [
    { key: 'f', holding: ['Shift_L', 'Control_L'] },
    { key: 'f' },
    { key: 'g' },
    ...['o', 'p', 'q', 'r', 't', 'u', 'v'].map((key) => ({ key })),
    { key: 'w', holding: ['Shift_L'] },
    { key: 'x' },
    { key: 'y' },
];

// The engine reads the modifiers when it dispatches the event, so they stay down until
// `delivered` (if given) has seen it.
function press({ key, holding = [] }, delivered = async () => {}) {
    return x.keys.holding(holding, async () => {
        await x.keys.tap(key);
        await delivered();
    });
}

// The letters among the keys the focused window received; the held modifiers reach it too.
const letters = (keys) => keys.filter((name) => /^[a-z]$/.test(name));

describe('bind and unbind fed every kind of JavaScript value', () => {
    test('each call succeeds by the conversion rules or throws, the process survives, and exactly the successful calls are bound', async (t) => {
        const child = startFixture('bad-input.js', [], { display: x.display });
        t.after(() => child.stop());
        const lockLine = await child.waitForLine(/^(locked|lock failed)/, {
            timeoutMs: LOCK_TIMEOUT_MS,
        });

        const outcomes = child.lines
            .filter((line) => line.startsWith('outcome '))
            .map((line) => JSON.parse(line.slice('outcome '.length)));
        assert.deepEqual(
            outcomes,
            CALLS.map(([name, , outcome]) => ({ name, outcome })),
        );
        assert.equal(lockLine, 'locked');
        const skipped = child.lines
            .map((line) => /^\[KeyboardApi\] Skipped grab of key (\d+):/.exec(line)?.[1])
            .filter(Boolean)
            .map(Number)
            .sort((a, b) => a - b);
        assert.deepEqual(skipped, UNGRABBABLE);

        const whileBound = x.mark();
        for (const binding of BOUND) {
            const release = { code: binding.code, pressed: false };
            await press(binding, () =>
                child.waitForLine(`event ${binding.label} ${JSON.stringify(release)}`),
            );
        }
        assert.deepEqual(letters(await x.keysReceivedSince(whileBound)), []);

        const whileRefused = x.mark();
        for (const combination of NOT_BOUND) {
            await press(combination);
        }
        assert.deepEqual(
            letters(await x.keysReceivedSince(whileRefused)),
            NOT_BOUND.map(({ key }) => key),
        );

        await quietPeriod();
        const events = child.lines.filter((line) => line.startsWith('event '));
        assert.deepEqual(
            events,
            BOUND.flatMap(({ label, code }) =>
                pressAndRelease(code).map((event) => `event ${label} ${JSON.stringify(event)}`),
            ),
        );

        child.send('quit');
        assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
        assert.equal(child.stderr, '');
    });
});
