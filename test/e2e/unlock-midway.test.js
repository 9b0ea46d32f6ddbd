'use strict';

// unlock() while typed keys are on their way: each key goes to the callback or to the focused
// window, none to nobody.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { EventLog, quietPeriod } = require('./helpers/events');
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
});
