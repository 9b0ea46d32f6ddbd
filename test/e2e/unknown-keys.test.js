'use strict';

// Keys whose keysyms the key table does not know are no key code of any binding.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

describe('keys outside the key table', () => {
    test('typed while a grabbed key is held, they fire no binding of key code 0', async (t) => {
        const manager = x.openManager(t);
        const zero = new EventLog('key 0');
        const f = new EventLog('F');
        manager.bind({ key: 0 }, zero.callback);
        manager.bind({ key: 70 }, f.callback);
        manager.io.lock();

        // While F is held the server sends every key to the engine, which grabbed F.
        const [keyF, enter, power] = x.keys.keycodes('f', 'KP_Enter', 'XF86PowerOff');
        const events = [`+${keyF}`, `+${enter}`, `-${enter}`, `+${power}`, `-${power}`, `-${keyF}`];
        await startTool('x-key-burst', events, { display: x.display }).waitForExit();

        assert.deepEqual(await f.waitFor(2), pressAndRelease(70));
        await quietPeriod();
        assert.deepEqual(zero.events, []);
    });
});
