'use strict';

// No window has the focus here, so key events that nobody grabs go to the root window.

const { test } = require('node:test');
const assert = require('node:assert/strict');

const { xdotool } = require('../../scripts/x-session');
const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { useXSession } = require('./helpers/session');

const x = useXSession({ recorder: false });

test('with no window focused, a binding never locked delivers nothing', async (t) => {
    const manager = x.openManager(t);
    const log = new EventLog();
    manager.bind({ key: 65 }, log.callback);
    const control = x.openManager(t);
    const controlLog = new EventLog('control');
    control.bind({ key: 66 }, controlLog.callback);
    control.io.lock();

    await x.keys.tap('a', 'b');
    assert.deepEqual(await controlLog.waitFor(2), pressAndRelease(66));
    await quietPeriod();
    assert.deepEqual(log.events, []);
});

test('with no window focused, a bound key delivers nothing after unlock', async (t) => {
    const manager = x.openManager(t);
    const log = new EventLog();
    manager.bind({ key: 65 }, log.callback);
    manager.io.lock();
    await x.keys.tap('a');
    assert.deepEqual(await log.waitFor(2), pressAndRelease(65));

    manager.io.unlock();
    await x.keys.tap('a');
    await quietPeriod();
    assert.deepEqual(log.events, pressAndRelease(65), 'A was delivered after unlock');
});

test('with no window focused, keys typed while unlocked are not delivered after a later lock', async (t) => {
    const manager = x.openManager(t);
    const log = new EventLog();
    manager.bind({ key: 65 }, log.callback);
    // The first lock selects the root window's key events, which keep coming after unlock.
    manager.io.lock();
    manager.io.unlock();

    await xdotool(x.display, 'key', '--delay', '0', '--repeat', '100', 'a');
    manager.io.lock();
    await x.settle();
    await quietPeriod();
    assert.deepEqual(log.events, [], 'keys typed while unlocked were delivered');

    await x.keys.tap('a');
    assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
    await quietPeriod();
    assert.equal(log.events.length, 2);
});
