'use strict';

// A portal that answers wrongly (test/tools/fake-portal.c), on the phase's own session bus:
// what does not read as the portal's answer fails a call with a clear error or is ignored, and
// never crashes the process.

const { test } = require('node:test');
const assert = require('node:assert/strict');

const { PortalClient } = require('../helpers/portal-client');
const { LineProcess, toolPath } = require('../helpers/processes');

const F1 = 112;
const WAYLAND = { WAYLAND_DISPLAY: 'wayland-fake' };

async function fakePortal(t, mode) {
    const portal = new LineProcess(toolPath('fake-portal'), [mode], { stdin: 'pipe' });
    t.after(() => portal.stop());
    await portal.waitForLine('ready');
    return portal;
}

async function clientBoundToF1(t) {
    const client = new PortalClient({ env: WAYLAND });
    t.after(() => client.stop());
    await client.call('new');
    assert.ok(client.lines().some((line) => line.startsWith(
        'KeyboardEngineFactory => Created portal keyboard engine')), client.lines().join('\n'));
    await client.call(`0 bind ${F1}`);
    return client;
}

test('an answer of the wrong type fails lock() with a clear error, and the object stays usable', async (t) => {
    await fakePortal(t, 'bad-response');
    const client = await clientBoundToF1(t);
    await assert.rejects(client.call('0 lock'), {
        message: "[DBus] The desktop portal's answer does not read as one",
    });
    await client.call('0 bind 113');
    await client.call('0 unlock');
});

test('shortcut signals of the wrong shape are ignored, and a right one is delivered', async (t) => {
    const portal = await fakePortal(t, 'bad-signals');
    const client = await clientBoundToF1(t);
    await client.call('0 lock');
    portal.send('emit F1');
    await portal.waitForLine('emitted');
    // The wrong ones went out first: once the right release is here, they have been read.
    await client.waitForEvents(2, F1);
    assert.deepEqual(client.events(), [{ code: F1, pressed: true }, { code: F1, pressed: false }]);
    await client.call('0 unlock');
});

test('a bind() while locked that the portal refuses leaves no binding, and the others keep their session', async (t) => {
    const portal = await fakePortal(t, 'refuse-third');
    const client = await clientBoundToF1(t);
    await client.call('0 lock');
    await portal.waitForLine('bound F1');
    await assert.rejects(client.call('0 bind 113'), /refused a shortcut session/);
    // The session opened again after the refusal holds F1 alone.
    await portal.waitForLine((line) => line.startsWith('bound '), { from: portal.lines.indexOf('bound F1') + 1 });
    assert.deepEqual(portal.lines.filter((line) => line.startsWith('bound ')), ['bound F1', 'bound F1']);
    portal.send('emit F1');
    await client.waitForEvents(2, F1);
    await assert.rejects(client.call('0 unbind 113'), /already unbinded/);
    await client.call('0 unlock');
});
