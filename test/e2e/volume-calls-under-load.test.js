'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { pressAndRelease, quietPeriod } = require('./helpers/events');
const { LineProcess, startFixture } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

const EXITED_NORMALLY = { code: 0, signal: null };
// The churn lasts this long, and on until each method has run MINIMUM_CALLS times.
const CHURN_MS = 4_000;
const MINIMUM_CALLS = 1_000;
// Far more than the churn needs: running out of it means a deadlock.
const CHURN_TIMEOUT_MS = CHURN_MS + 30_000;

// Bound before the churn and never touched by it.
const SURVIVORS = [
    { label: 'D', descriptor: { key: 68 }, key: 'd' },
    { label: 'F2', descriptor: { key: 113 }, key: 'F2' },
    {
        label: 'Shift+E',
        descriptor: { key: 69, modifierKeys: [160] },
        key: 'e',
        holding: ['Shift_L'],
    },
];
// Bound and unbound by turns; pairs of them share a key, so their grabs overlap.
const CHURNED = [
    { label: 'A', descriptor: { key: 65 }, key: 'a' },
    {
        label: 'Shift+A',
        descriptor: { key: 65, modifierKeys: [160] },
        key: 'a',
        holding: ['Shift_L'],
    },
    { label: 'B', descriptor: { key: 66 }, key: 'b' },
    {
        label: 'Control+Alt+B',
        descriptor: { key: 66, modifierKeys: [162, 164] },
        key: 'b',
        holding: ['Control_L', 'Alt_L'],
    },
    { label: 'C', descriptor: { key: 67 }, key: 'c' },
    {
        label: 'Shift_R+C',
        descriptor: { key: 67, modifierKeys: [161] },
        key: 'c',
        holding: ['Shift_R'],
    },
    { label: 'F1', descriptor: { key: 112 }, key: 'F1' },
];
// Typed all through the churn: keys of churned combinations and of a survivor. No modifiers,
// which would stay down if the typing stopped between a press and its release.
const STREAM_KEYS = ['a', 'b', 'c', 'd', 'F1'];
// At about 33 keys a second, a steady stream rather than a burst.
const STREAM_DELAY_MS = 30;

const releaseLine = ({ label, descriptor }) =>
    `event ${label} ${JSON.stringify({ code: descriptor.key, pressed: false })}`;

function pressAndWait(child, combination, from) {
    return x.keys.holding(combination.holding ?? [], async () => {
        await x.keys.tap(combination.key);
        // The engine reads the modifiers when it dispatches the event.
        await child.waitForLine(releaseLine(combination), { from });
    });
}

function startStream(t) {
    const args = ['key', '--delay', String(STREAM_DELAY_MS), '--repeat', '1000000'];
    const stream = new LineProcess('xdotool', [...args, ...STREAM_KEYS], { display: x.display });
    const stop = async () => {
        await stream.stop();
        await x.keys.up(...STREAM_KEYS);
    };
    t.after(stop);
    return { stop };
}

function eventsSince(child, from) {
    return child.lines.slice(from).filter((line) => line.startsWith('event '));
}

describe('bind, unbind, lock and unlock under load', () => {
    test('thousands of calls while keys are typed end without deadlock or crash, and every combination still bound delivers its events', async (t) => {
        const typed = x.mark();
        const stream = startStream(t);
        await x.recorder.waitForLine((line) => line.startsWith('press '), { from: typed });

        const strip = ({ label, descriptor }) => ({ label, descriptor });
        const config = {
            survivors: SURVIVORS.map(strip),
            churned: CHURNED.map(strip),
            durationMs: CHURN_MS,
            minimumCalls: MINIMUM_CALLS,
        };
        const child = startFixture('churn.js', [JSON.stringify(config)], { display: x.display });
        t.after(() => child.stop());
        const churned = await child.waitForLine(/^churned /, { timeoutMs: CHURN_TIMEOUT_MS });
        const { calls, events, stillBound } = JSON.parse(churned.slice('churned '.length));
        t.diagnostic(`calls: ${JSON.stringify(calls)}`);
        assert.ok(events.D > 0, `no event reached JavaScript during the churn: ${churned}`);
        // What the grabs took in the instant of an unbind went to its binding: nothing was
        // dropped with a line of its own.
        assert.deepEqual(child.lines.filter((line) => line.startsWith('Error ')), []);
        await stream.stop();

        // Shift+E is not typed by the stream: once its events are in, the engine has taken
        // every key the stream typed.
        const shiftE = SURVIVORS.find(({ label }) => label === 'Shift+E');
        await pressAndWait(child, shiftE, child.lines.length);
        await quietPeriod();

        const bound = [...SURVIVORS, ...CHURNED.filter(({ label }) => stillBound.includes(label))];
        const fromBound = child.lines.length;
        for (const combination of bound) {
            await pressAndWait(child, combination, fromBound);
        }
        await quietPeriod();
        assert.deepEqual(
            eventsSince(child, fromBound),
            bound.flatMap(({ label, descriptor }) =>
                pressAndRelease(descriptor.key).map(
                    (event) => `event ${label} ${JSON.stringify(event)}`,
                ),
            ),
        );

        // The combinations the churn left unbound reach nobody's callback, and those without
        // modifiers reach the focused window again.
        const unbound = CHURNED.filter(({ label }) => !stillBound.includes(label));
        const plain = unbound.filter(({ holding }) => !holding);
        const fromUnbound = child.lines.length;
        const whileUnbound = x.mark();
        for (const { key } of plain) {
            await x.keys.tap(key);
        }
        assert.deepEqual(
            await x.keysReceivedSince(whileUnbound),
            plain.map(({ key }) => key),
        );
        for (const combination of unbound.filter(({ holding }) => holding)) {
            await x.keys.holding(combination.holding, () => x.keys.tap(combination.key));
        }
        await quietPeriod();
        assert.deepEqual(eventsSince(child, fromUnbound), []);

        child.send('quit');
        assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
        assert.equal(child.stderr, '');
    });
});
