'use strict';

// Which side of a modifier was down is a fact of the moment the key went down, also when the
// engine reads the event later or the modifier is let go right after the key.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

// Key events the server handles in one go, before the engine can ask it anything.
async function typeBurst(...events) {
    await startTool('x-key-burst', events, { display: x.display }).waitForExit();
}

describe('the side of a modifier', () => {
    const sides = [
        { side: 'left', keysym: 'Control_L', code: 162, other: 163 },
        { side: 'right', keysym: 'Control_R', code: 163, other: 162 },
    ];
    for (const { side, keysym, code, other } of sides) {
        test(`${side} Control+A typed in one burst fires the ${side} binding only`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog(`${side} Control+A`);
            const otherSide = new EventLog('the other side');
            manager.bind({ key: 65, modifierKeys: [code] }, log.callback);
            manager.bind({ key: 65, modifierKeys: [other] }, otherSide.callback);
            manager.io.lock();

            const [control, a] = x.keys.keycodes(keysym, 'a');
            await typeBurst(`+${control}`, `+${a}`, `-${a}`, `-${control}`);

            assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
            await quietPeriod();
            assert.deepEqual(otherSide.events, []);
        });
    }
});
