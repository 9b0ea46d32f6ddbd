'use strict';

// A user's program (fixtures/app.js, in the project that installed the package) run against a
// private X server: it binds A, locks, and ends by itself once A is typed and up again.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { startXSession, xdotool } = require('../../../scripts/x-session');
const { LineProcess } = require('../../e2e/helpers/processes');
const { startRecorder } = require('../../e2e/helpers/session');

function placeUserProgram(project) {
    const program = path.join(project, 'app.js');
    fs.copyFileSync(path.join(__dirname, '..', 'fixtures', 'app.js'), program);
    return program;
}

// command and args start the program; timeoutMs bounds each wait (an emulated Node.js needs
// longer to start).
async function assertGrabbedKeyDelivered(t, command, args, { timeoutMs } = {}) {
    const session = await startXSession();
    t.after(() => session.stop());
    // A focused window takes every key that is not grabbed, so an event proves the grab.
    const recorder = await startRecorder(session.display);
    t.after(() => recorder.stop());
    const app = new LineProcess(command, args, { display: session.display });
    t.after(() => app.stop());

    await app.waitForLine('locked', { timeoutMs });
    await xdotool(session.display, 'key', 'a');
    assert.deepEqual(await app.waitForExit({ timeoutMs }), { code: 0, signal: null });
    assert.deepEqual(
        app.lines.filter((line) => line.startsWith('event ')),
        ['event {"code":65,"pressed":true}', 'event {"code":65,"pressed":false}'],
    );
    assert.equal(app.stderr, '');
}

module.exports = { placeUserProgram, assertGrabbedKeyDelivered };
