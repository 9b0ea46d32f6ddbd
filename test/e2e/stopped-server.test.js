'use strict';

// An X server that is stopped (SIGSTOP) answers nothing: SIGTERM still ends the process, with
// the exit-time shutdown when the application exits from its handler, and at once without one.

const { test } = require('node:test');
const assert = require('node:assert/strict');

const { startXSession } = require('../../scripts/x-session');
const { startFixture } = require('./helpers/processes');

const cases = [
    {
        what: 'a locked IOManager, SIGTERM handled by process.exit(143)',
        fixture: 'locked-manager.js',
        args: [JSON.stringify([{ key: 65 }, { key: 66, modifierKeys: [160] }]), '--exit-on-sigterm'],
        ready: 'locked',
        ended: { code: 143, signal: null },
    },
    {
        what: 'a locked IOManager, SIGTERM not handled',
        fixture: 'locked-manager.js',
        args: [JSON.stringify([{ key: 65 }])],
        ready: 'locked',
        ended: { code: null, signal: 'SIGTERM' },
    },
    {
        what: 'IOManagers on the main thread and in two workers, SIGTERM handled by process.exit(143)',
        fixture: 'locked-managers.js',
        args: [JSON.stringify({ main: 2, workers: 2, perWorker: 1 }), '--exit-on-sigterm'],
        ready: 'ready',
        ended: { code: 143, signal: null },
    },
];
for (const { what, fixture, args, ready, ended } of cases) {
    test(`${what}: SIGTERM ends the process while its X server is stopped`, async (t) => {
        const session = await startXSession();
        const child = startFixture(fixture, args, { display: session.display });
        t.after(async () => {
            process.kill(session.pid, 'SIGCONT');
            await child.stop();
            await session.stop();
        });
        await child.waitForLine(ready, { timeoutMs: 15_000 });

        process.kill(session.pid, 'SIGSTOP');
        child.child.kill('SIGTERM');

        assert.deepEqual(await child.waitForExit(), ended, child.lines.join('\n'));
        assert.deepEqual(
            child.lines.filter((line) => line.includes('ErrorHandler')),
            [],
            'an X error',
        );
    });
}
