'use strict';

// A user's program (one of the fixtures, in a project that installed the package) run against
// a private X server, and what it must print there.

const assert = require('node:assert/strict');
const path = require('node:path');

const { startXSession, xdotool } = require('../../scripts/x-session');
const { LineProcess } = require('../e2e/helpers/processes');
const { startRecorder } = require('../e2e/helpers/session');
const { FIXTURES } = require('./runtimes');

// Runs the fixture of the project with command and args (the runtime and what it takes before
// the program) against its own X server, typing A once it is locked; timeoutMs bounds each
// wait. Resolves with how it ended and the process.
async function runFixture(t, { command, args, project, fixture, timeoutMs }) {
    const session = await startXSession();
    t.after(() => session.stop());
    // A focused window takes every key that is not grabbed, so an event proves the grab.
    const recorder = await startRecorder(session.display);
    t.after(() => recorder.stop());
    const app = new LineProcess(command, [...args, path.join(project, fixture)], {
        display: session.display,
        cwd: project,
        env: { NO_COLOR: '1' },
    });
    t.after(() => app.stop());
    if (FIXTURES[fixture].typed) {
        await app.waitForLine('locked', { timeoutMs });
        await xdotool(session.display, 'key', 'a');
    }
    const status = await app.waitForExit({ timeoutMs });
    return { status, app };
}

// Ended with status 0 and nothing on standard error, having printed the typed key's press and
// release where it was typed.
function assertFixtureWorked(fixture, { status, app }) {
    assert.deepEqual(status, { code: 0, signal: null }, app.failure('failed').message);
    if (FIXTURES[fixture].typed) {
        assert.deepEqual(
            app.lines.filter((line) => line.startsWith('event ')),
            ['event {"code":65,"pressed":true}', 'event {"code":65,"pressed":false}'],
        );
    }
    assert.equal(app.stderr, '');
}

module.exports = { assertFixtureWorked, runFixture };
