'use strict';

// Losing the X server while several engines read their connections: however many threads meet
// the loss at once, the process reports it once and ends once, with status 1.

const { test } = require('node:test');
const assert = require('node:assert/strict');

const { startXSession } = require('../../scripts/x-session');
const { startFixture } = require('./helpers/processes');
const { killXServer } = require('./helpers/session');

const RUNS = 30;
const PARALLEL_RUNS = 6;
const ENDED_ONCE = { code: 1, signal: null };

async function loseServerOnce(managers) {
    const session = await startXSession();
    const child = startFixture('locked-managers.js', [JSON.stringify(managers)], {
        display: session.display,
    });
    try {
        await child.waitForLine('ready', { timeoutMs: 15_000 });
        await killXServer(session, 'SIGKILL');
        const status = await child.waitForExit({ timeoutMs: 10_000 });
        const reports = child.lines.filter((line) => line.includes('XIOErrorHandler'));
        return { status, reports, output: `${child.lines.join('\n')}\n${child.stderr}` };
    } finally {
        await child.stop();
        await session.stop();
    }
}

const cases = {
    'two IOManagers': { main: 2, workers: 0, perWorker: 0 },
    'ten IOManagers': { main: 10, workers: 0, perWorker: 0 },
    'IOManagers on the main thread and in three workers': { main: 2, workers: 3, perWorker: 2 },
};
for (const [what, managers] of Object.entries(cases)) {
    test(`${what}, X server killed: one line and exit status 1, ${RUNS} times out of ${RUNS}`, async () => {
        const prefix = 'SystemApi => XIOErrorHandler caught error on display ';
        for (let first = 0; first < RUNS; first += PARALLEL_RUNS) {
            const batch = Array.from({ length: Math.min(PARALLEL_RUNS, RUNS - first) }, () =>
                loseServerOnce(managers),
            );
            for (const { status, reports, output } of await Promise.all(batch)) {
                assert.deepEqual(status, ENDED_ONCE, output);
                assert.equal(reports.length, 1, output);
                assert.ok(reports[0].startsWith(prefix), reports[0]);
            }
        }
    });
}
