'use strict';

// A process that dies while locked, with no exit handler run: the module's watcher process
// gives the user's settings back on a simulated GNOME desktop.

const { afterEach, beforeEach, describe, test } = require('node:test');
const fs = require('node:fs');
const assert = require('node:assert/strict');

const { startXSession } = require('../../../scripts/x-session');
const { startGnomeDesktop } = require('../../../scripts/gnome-desktop');
const { applyUserSettings } = require('../helpers/gnome');
const { startFixture } = require('../helpers/processes');
const { killXServer } = require('../helpers/session');

const RESTORE_DEADLINE_MS = 1_000;

// The processes that pid and its threads forked, by process name.
function childNames(pid) {
    return fs.readdirSync(`/proc/${pid}/task`).flatMap((task) =>
        fs
            .readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8')
            .split(' ')
            .filter(Boolean)
            .map((child) => fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim()),
    );
}

// Resolves with how long after `since` the settings read as expected; fails after deadlineMs.
async function readsWithin(read, expected, since, deadlineMs) {
    for (;;) {
        const actual = read();
        const elapsed = Date.now() - since;
        if (JSON.stringify(actual) === JSON.stringify(expected)) {
            return elapsed;
        }
        if (elapsed > deadlineMs) {
            assert.deepEqual(actual, expected, `not restored within ${deadlineMs} ms`);
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

describe('a locked process that dies without restoring', () => {
    let session;
    let desktop;
    let child;
    let user; // the settings as the user has them
    beforeEach(async () => {
        session = await startXSession();
        desktop = startGnomeDesktop();
        user = applyUserSettings(desktop.store);
    });
    afterEach(async () => {
        await child?.stop();
        await session.stop();
        await desktop.stop();
    });

    const deaths = [
        {
            death: 'killed with SIGKILL',
            end: (child) => child.child.kill('SIGKILL'),
            status: { code: null, signal: 'SIGKILL' },
        },
        {
            death: 'ended by a SIGINT it has no handler for',
            end: (child) => child.child.kill('SIGINT'),
            status: { code: null, signal: 'SIGINT' },
        },
        {
            death: 'left by its X server',
            end: () => killXServer(session, 'SIGKILL'),
            status: { code: 1, signal: null },
        },
    ];
    for (const { death, end, status } of deaths) {
        test(`${death}: the watcher restores the settings within ${RESTORE_DEADLINE_MS} ms`, async (t) => {
            child = startFixture('gnome-steps.js', [], {
                display: session.display,
                env: desktop.store.env,
            });
            for (const step of ['new', 'bind:65', 'lock']) {
                const from = child.lines.length;
                child.send(step);
                assert.equal(await child.waitForLine(/^(ok|error)/, { from }), 'ok', step);
            }
            assert.notDeepEqual(desktop.store.shortcuts(), user, 'the lock switched them off');

            const killed = Date.now();
            await end(child);
            const took = await readsWithin(
                () => desktop.store.shortcuts(),
                user,
                killed,
                RESTORE_DEADLINE_MS,
            );
            t.diagnostic(`restored ${took} ms after the process was ended`);
            assert.deepEqual(await child.waitForExit(), status);
            assert.ok(!child.lines.includes('[KeyboardApi] Unlocked'), 'the process restored nothing');
        });
    }

    test('locked IOManagers of one process, one in a worker, share one guardian that outlasts the first unlock', async () => {
        const managers = { main: 2, workers: 1, perWorker: 1 };
        child = startFixture('locked-managers.js', [JSON.stringify(managers)], {
            display: session.display,
            env: desktop.store.env,
        });
        await child.waitForLine('ready');
        child.send('unlock-first');
        await child.waitForLine('unlocked');
        assert.notDeepEqual(desktop.store.shortcuts(), user, 'the others still hold the lock');
        assert.deepEqual(childNames(child.pid), ['settings-guard']);

        const killed = Date.now();
        child.child.kill('SIGKILL');
        await readsWithin(() => desktop.store.shortcuts(), user, killed, RESTORE_DEADLINE_MS);
    });
});
