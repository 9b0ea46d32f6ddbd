'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { REPOSITORY, runNodeScript } = require('./helpers/processes');

test('without DISPLAY the demo types its keys into its own Xvfb, shows the events and ends', async () => {
    const result = await runNodeScript(path.join(REPOSITORY, 'examples/demo.js'), [], {
        display: null,
        timeoutMs: 20_000,
    });

    const status = { code: result.code, signal: result.signal };
    assert.deepEqual(status, { code: 0, signal: null }, result.stderr);
    const events = result.lines
        .filter((line) => line.includes('{"code"'))
        .map((line) => JSON.parse(line.slice(line.indexOf('{'))));
    assert.deepEqual(events, [
        { code: 65, pressed: true },
        { code: 65, pressed: false },
        { code: 112, pressed: true },
        { code: 112, pressed: false },
        { code: 27, pressed: true },
        { code: 27, pressed: false },
    ]);
    for (const line of ['[KeyboardApi] Locked', '[KeyboardApi] Unlocked', '[demo] Xvfb stopped']) {
        assert.ok(result.lines.includes(line), `no line ${line}`);
    }
    // The demo stopped the server it started.
    const server = result.lines.find((line) => line.startsWith('[demo] Xvfb is on '));
    const pid = Number(server.match(/\(pid (\d+)\)/)[1]);
    assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' });
});
