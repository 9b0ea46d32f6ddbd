'use strict';

// unlock() while typed keys are on their way, and unlock() with lock() at once after it, over
// and over while typing: each key goes to the callback or to the focused window, none to
// nobody, and the callback gets no release without its press.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { EventLog, quietPeriod } = require('./helpers/events');
const { eventually } = require('./helpers/waiting');
const { startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

describe('unlock() during a burst', () => {
    const TAPS = 300;

    test(`of ${TAPS} taps of a bound key, each reaches the callback or the focused window`, async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('F');
        manager.bind({ key: 70 }, (event) => {
            log.callback(event);
            if (log.events.length === 1) {
                manager.io.unlock();
            }
        });
        manager.io.lock();

        const [f] = x.keys.keycodes('f');
        const burst = Array.from({ length: TAPS }, () => [`+${f}`, `-${f}`]).flat();
        const mark = x.mark();
        await startTool('x-key-burst', burst, { display: x.display }).waitForExit();
        const toWindow = (await x.keysReceivedSince(mark)).filter((key) => key === 'f').length;
        // The rest are still on their way to the callback: wait for them, then for any extra.
        await log.waitForPresses(TAPS - toWindow);
        await quietPeriod();
        const toCallback = log.events.filter((event) => event.pressed).length;
        assert.equal(toCallback + toWindow, TAPS,
            `${toCallback} presses to the callback, ${toWindow} to the window`);
    });

    const RELOCKS = 300;

    test(`${RELOCKS} times unlock() and lock() back to back while a key is typed: each tap reaches the callback or the focused window`, async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('F');
        manager.bind({ key: 70 }, log.callback);
        manager.io.lock();

        const [f] = x.keys.keycodes('f');
        const mark = x.mark();
        const typist = x.keys.typeMeanwhile(t, 'key', '--repeat', String(RELOCKS), '--delay', '4', f);
        // Re-locks at every spacing from none to a few milliseconds, so that they fall into
        // every instant of a tap.
        for (let index = 0; index < RELOCKS; ++index) {
            manager.io.unlock();
            manager.io.lock();
            await new Promise((resolve) => setTimeout(resolve, index % 5));
        }
        await typist.waitForExit({ timeoutMs: 60_000 });
        const toWindow = (await x.keysReceivedSince(mark)).filter((key) => key === 'f').length;
        const toCallback = () => log.events.filter((event) => event.pressed).length;
        await eventually(() => toCallback() + toWindow, RELOCKS,
            `taps to the callback (and ${toWindow} to the window)`);
        await quietPeriod();
        assert.equal(toCallback() + toWindow, RELOCKS);
        // Each press is followed by its release, and no release comes alone.
        log.events.forEach((event, index) => {
            assert.equal(event.pressed, index % 2 === 0, `event ${index} of ${log.events.length}`);
        });
    });
});
