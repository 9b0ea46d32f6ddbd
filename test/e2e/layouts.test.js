'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { startFixture, startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

// F12 sits on the same key in every layout these tests switch to; the letters do not.
const x = useXSession({ sentinel: 'F12' });

const LETTERS = 'abcdefghijklmnopqrstuvwxyz'.split('');

// Switches the file's X server to `layout` until test `t` ends.
async function useLayout(t, layout) {
    await x.run('setxkbmap', '-display', x.display, layout);
    t.after(() => x.run('setxkbmap', '-display', x.display, 'us'));
}

function residentKilobytes(pid) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]);
}

describe('keyboard layouts', () => {
    const layouts = [
        {
            layout: 'fr',
            // AZERTY: the digits are on the second level of their keys, A and Z trade places
            // with Q and W, M sits where the US layout has the semicolon.
            bound: [
                { binding: { key: 49, modifierKeys: [162] }, keysym: '1', holding: ['Control_L'] },
                { binding: { key: 50 }, keysym: '2' },
                { binding: { key: 65 }, keysym: 'a' },
                { binding: { key: 90 }, keysym: 'z' },
                { binding: { key: 77, modifierKeys: [160] }, keysym: 'm', holding: ['Shift_L'] },
            ],
            free: ['q', 'w', 'ampersand'],
        },
        {
            layout: 'de',
            // QWERTZ: Y and Z trade places.
            bound: [
                { binding: { key: 90 }, keysym: 'z' },
                { binding: { key: 89, modifierKeys: [164] }, keysym: 'y', holding: ['Alt_L'] },
            ],
            free: ['a', 'q'],
        },
    ];
    for (const { layout, bound, free } of layouts) {
        const names = bound.map(({ keysym }) => keysym).join(', ');
        test(`under the ${layout} layout, the bindings of ${names} fire for the keys that carry them`, async (t) => {
            // Opened first, so that it unbinds under this layout before the layout is undone.
            const manager = x.openManager(t);
            await useLayout(t, layout);
            const logs = bound.map(({ keysym }) => new EventLog(`${layout} ${keysym}`));
            bound.forEach(({ binding }, index) => manager.bind(binding, logs[index].callback));
            manager.io.lock();
            await x.untilRefusedToAnotherClient(bound.map(({ keysym }) => keysym));

            const mark = x.mark();
            // By key code: xdotool would add Shift to reach a keysym of a key's second level.
            const keycodes = x.keys.keycodes(...bound.map(({ keysym }) => keysym));
            for (const [index, { binding, holding = [] }] of bound.entries()) {
                await x.keys.holding(holding, async () => {
                    await x.keys.tap(keycodes[index]);
                    assert.deepEqual(await logs[index].waitFor(2), pressAndRelease(binding.key));
                });
            }
            await x.keys.tap(...free);

            // Modifiers are not grabbed: the window sees them go down.
            const expected = [...bound.flatMap(({ holding = [] }) => holding), ...free];
            assert.deepEqual(await x.keysReceivedSince(mark), expected, 'what the window got');
            await quietPeriod();
            assert.deepEqual(
                logs.map((log) => log.events.length),
                bound.map(() => 2),
            );
        });
    }

    test('under the de layout the right Alt key is AltGr: 165 with A fires, AltGr+Q and AltGr+E are no Q or E', async (t) => {
        const manager = x.openManager(t);
        const [rightAlt] = x.keys.keycodes('Alt_R'); // the key in the right Alt place, under us
        await useLayout(t, 'de');
        const altGrA = new EventLog('AltGr+A');
        const plain = { q: new EventLog('Q'), e: new EventLog('E'), y: new EventLog('Y') };
        manager.bind({ key: 65, modifierKeys: [165] }, altGrA.callback);
        manager.bind({ key: 81 }, plain.q.callback);
        manager.bind({ key: 69 }, plain.e.callback);
        manager.bind({ key: 89 }, plain.y.callback);
        manager.io.lock();
        // Y moves with the layout: once it is grabbed where de puts it, the engine has read
        // the new keymap and grabbed everything anew.
        await x.untilRefusedToAnotherClient(['y']);

        const [a, q, e] = x.keys.keycodes('a', 'q', 'e');
        await x.keys.type('keydown', rightAlt, 'key', a, 'key', q, 'key', e, 'keyup', rightAlt);
        assert.deepEqual(await altGrA.waitFor(2), pressAndRelease(65));
        await x.keys.tap(q, e);
        assert.deepEqual(await plain.q.waitFor(2), pressAndRelease(81), 'the positive control');
        assert.deepEqual(await plain.e.waitFor(2), pressAndRelease(69), 'the positive control');
        await quietPeriod();
        assert.equal(altGrA.events.length, 2);
        assert.equal(plain.q.events.length, 2, 'AltGr+Q fired Q');
        assert.equal(plain.e.events.length, 2, 'AltGr+E fired E');
    });

    test('a layout change while locked moves the grab to the key that now carries it, and unlock leaves no key grabbed', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('Z');
        manager.bind({ key: 90 }, log.callback);
        manager.io.lock();
        await x.keys.tap('z');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(90));

        // QWERTZ puts Y on the key that carried Z; the engine grabs again once it has read
        // the server's mapping change.
        await useLayout(t, 'de');
        await x.untilRefusedToAnotherClient(['z']);
        const whileLocked = x.mark();
        await x.keys.tap('z', 'y');
        assert.deepEqual(await x.keysReceivedSince(whileLocked), ['y']);
        assert.deepEqual(await log.waitFor(4), [...pressAndRelease(90), ...pressAndRelease(90)]);

        manager.io.unlock();
        manager.io.lock();
        manager.io.unlock();
        const afterUnlock = x.mark();
        await x.keys.tap(...LETTERS);
        assert.deepEqual(await x.keysReceivedSince(afterUnlock), LETTERS);
        assert.deepEqual(await x.keysRefusedToAnotherClient(LETTERS), []);
        assert.equal(log.events.length, 4, 'an event after unlock');
    });
});

// Taps `key` until `log` has the press and release of one of the taps.
async function untilDelivered(key, log) {
    const deadline = Date.now() + 5_000;
    for (;;) {
        const from = log.events.length;
        await x.keys.tap(key);
        try {
            await log.waitFor(from + 2, { timeoutMs: 200 });
            return;
        } catch (error) {
            if (Date.now() > deadline) throw error;
        }
    }
}

describe('Num Lock on another modifier bit', () => {
    const NUM_LOCK_ON_MOD3 = ['-e', 'remove mod2 = Num_Lock', '-e', 'add mod3 = Num_Lock'];
    const NUM_LOCK_ON_MOD2 = ['-e', 'remove mod3 = Num_Lock', '-e', 'add mod2 = Num_Lock'];
    const MOD2 = 0x10;
    const MOD3 = 0x20;

    const cases = [
        { when: 'before the object is created', createdBefore: false },
        { when: 'while the keyboard is locked', createdBefore: true },
    ];
    for (const { when, createdBefore } of cases) {
        test(`with Num Lock moved to Mod3 ${when} and on, bindings with and without modifiers fire`, async (t) => {
            const controlA = new EventLog('Control+A');
            const plainB = new EventLog('B');
            const lockWithBindings = () => {
                const manager = x.openManager(t);
                manager.bind({ key: 65, modifierKeys: [162] }, controlA.callback);
                manager.bind({ key: 66 }, plainB.callback);
                manager.io.lock();
            };
            if (createdBefore) {
                lockWithBindings();
            }
            await x.run('xmodmap', '-display', x.display, ...NUM_LOCK_ON_MOD3);
            t.after(() => x.run('xmodmap', '-display', x.display, ...NUM_LOCK_ON_MOD2));
            if (!createdBefore) {
                lockWithBindings();
            }

            await x.keys.tap('Num_Lock');
            try {
                assert.equal((await x.windowState()) & (MOD2 | MOD3), MOD3, 'Num Lock is on Mod3');
                // The engine grabs again when it reads the change: until then B with Mod3
                // reaches the window.
                await untilDelivered('b', plainB);
                const fromB = plainB.events.length;
                const mark = x.mark();
                await x.keys.holding(['Control_L'], () => x.keys.tap('a'));
                await x.keys.tap('b');
                const received = await x.keysReceivedSince(mark);
                assert.deepEqual(received, ['Control_L'], 'what the window got');
                assert.deepEqual(await controlA.waitFor(2), pressAndRelease(65));
                assert.deepEqual((await plainB.waitFor(fromB + 2)).slice(fromB), pressAndRelease(66));
            } finally {
                await x.keys.tap('Num_Lock');
            }
        });
    }
});

describe('keymap changes on a locked engine', () => {
    const LAYOUT_SWITCHES = 200;
    // Each change reaches every client as a MappingNotify event; left unread in the engine's
    // queue, these take close to a kilobyte each (some 9 MB for one round).
    const KEYMAP_CHANGES = 10_000;
    const GROWTH_LIMIT_KB = 3_000;
    // Rounds measured after the first. Xlib keeps every entry its event queue ever had for
    // reuse, and the allocator what it was given: a round in which the event thread falls
    // further behind than in any before (under load) grows the process once, by the events
    // that were unread at once then. What piles up instead grows it in every round.
    const MEASURED_ROUNDS = 3;
    // A key typed after the switches, xdotool's start included.
    const PROMPT_MS = 3_000;
    // An engine that grabs again after each change, one round trip each, takes seconds.
    const CATCH_UP_MS = 10_000;
    const RELEASE_OF_A = `event ${JSON.stringify({ code: 65, pressed: false })}`;

    test(`${LAYOUT_SWITCHES} layout switches leave the engine delivering at once, and ${KEYMAP_CHANGES} keymap changes leave its memory flat`, async (t) => {
        const child = startFixture('locked-manager.js', [JSON.stringify([{ key: 65 }])], {
            display: x.display,
        });
        t.after(() => child.stop());
        await child.waitForLine('locked');
        const tapA = async (timeoutMs = PROMPT_MS) => {
            const from = child.lines.length;
            await x.keys.tap('a');
            await child.waitForLine(RELEASE_OF_A, { from, timeoutMs });
        };
        await tapA();

        t.after(() => x.run('setxkbmap', '-display', x.display, 'us'));
        for (let index = 0; index < LAYOUT_SWITCHES; index += 1) {
            await x.run('setxkbmap', '-display', x.display, index % 2 === 0 ? 'de' : 'us');
        }
        await x.settle();
        await tapA();
        const mark = x.mark();
        await x.keys.tap('b', 'y');
        assert.deepEqual(await x.keysReceivedSince(mark), ['b', 'y']);

        const churn = async () => {
            const tool = startTool('x-keymap-churn', [String(KEYMAP_CHANGES)], {
                display: x.display,
            });
            assert.deepEqual(await tool.waitForExit(), { code: 0, signal: null }, tool.stderr);
            await tapA(CATCH_UP_MS);
        };
        // The first round grows the heap (buffers, the event thread's arena, the queue's
        // entries); each later one grows it only where it meets a longer queue than before,
        // or where something piles up, in which case it grows in every one.
        await churn();
        const growths = [];
        for (let round = 0; round < MEASURED_ROUNDS; round += 1) {
            const before = residentKilobytes(child.pid);
            await churn();
            growths.push(residentKilobytes(child.pid) - before);
        }
        assert.ok(Math.min(...growths) < GROWTH_LIMIT_KB, `the engine grew by ${growths.join(', ')} kB`);

        child.send('quit');
        await child.waitForExit();
    });
});
