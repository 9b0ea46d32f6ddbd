'use strict';

// A process killed with SIGKILL at a random instant of lock(), of a bind() while locked or of
// unlock(), or left by its X server during lock(): whatever the instant, once its watcher is
// done every setting reads as the user had it, custom or stock. On real dconf with its own
// buses and a stand-in for the shell, which the fault does not need, several desktops at a
// time.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const {
    USER_SETTINGS,
    acrossLanes,
    applySettings,
    keybindingReadings,
    resetSettings,
    startLanes,
    startManager,
    stopLanes,
    watchersOn,
} = require('../helpers/gnome');
const { startXSession } = require('../../../scripts/x-session');
const { killXServer } = require('../helpers/session');
const { eventually } = require('../helpers/waiting');

const LANES = 4;
const RUNS = 50;
const SHELL = 'org.gnome.shell.keybindings';
const SUPER_A = 'bind:65+91'; // frees toggle-application-view
const CTRL_F1 = 'bind:112+162'; // collides with nothing
// The user's own values: those of USER_SETTINGS and a list that Super+A takes one entry of.
const CUSTOM = { ...USER_SETTINGS, [`${SHELL} toggle-application-view`]: "['<Super>F8', '<Super>a']" };

const OPERATIONS = [
    { name: 'lock()', setUp: ['new', SUPER_A], timed: 'lock' },
    { name: 'a bind() while locked', setUp: ['new', CTRL_F1, 'lock'], timed: SUPER_A },
    { name: 'unlock()', setUp: ['new', SUPER_A, 'lock'], timed: 'unlock' },
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let lanes = [];
before(async () => {
    lanes = await startLanes(LANES);
});
after(() => stopLanes(lanes));

async function stepsOk(child, commands) {
    for (const command of commands) {
        assert.equal(await child.step(command), 'ok', command);
    }
}

// How long the operation takes on this lane, from the command to its answer.
async function duration({ session, desktop }, { setUp, timed }) {
    const child = startManager(session.display, desktop);
    try {
        await stepsOk(child, setUp);
        const start = Date.now();
        await stepsOk(child, [timed]);
        return Date.now() - start;
    } finally {
        child.send('exit');
        await child.waitForExit();
        resetSettings(desktop);
    }
}

// One run: the user's values set, the object made ready, the operation sent and the process
// ended by end(child); then the settings must read as before once no watcher is left.
async function run({ session, desktop }, { setUp, timed }, custom, end) {
    resetSettings(desktop);
    if (custom) applySettings(desktop.store, CUSTOM);
    const expected = keybindingReadings(desktop.store);
    const child = startManager(session.display, desktop);
    try {
        await stepsOk(child, setUp);
        child.send(timed);
        await end(child);
        await child.waitForExit();
    } finally {
        await child.stop();
    }
    await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended');
    assert.deepEqual(keybindingReadings(desktop.store), expected,
        `${custom ? 'custom' : 'stock'} values, after: ${child.lines.join(' | ')}`);
}

describe('a process killed inside an operation leaves the user their settings', () => {
    for (const operation of OPERATIONS) {
        test(`at ${RUNS} random instants of ${operation.name}`, async () => {
            const durations = await Promise.all(lanes.map((lane) => duration(lane, operation)));
            await acrossLanes(lanes, RUNS, (index, lane) => {
                // A little past the end too, where the answer is on its way.
                const delay = Math.random() * durations[lanes.indexOf(lane)] * 1.1;
                return run(lane, operation, index % 2 === 0, async (child) => {
                    await sleep(delay);
                    child.child.kill('SIGKILL');
                });
            });
        });
    }

    test('as soon as the first setting of a lock() reads switched off', async () => {
        await acrossLanes(lanes, 12, (index, lane) => run(lane, OPERATIONS[0], index % 2 === 0, async (child) => {
            const off = index % 2 === 0 ? "''" : '@as []';
            const [schema, key] = index % 2 === 0
                ? ['org.gnome.mutter', 'overlay-key']
                : ['org.gnome.desktop.wm.keybindings', 'switch-applications'];
            await eventually(() => lane.desktop.store.get(schema, key), off, 'switched off', 10_000);
            child.child.kill('SIGKILL');
        }));
    });

    // The process ends itself on the loss, with status 1 and no exit handler run.
    test('its X server lost at 20 random instants of lock()', async () => {
        const durations = await Promise.all(lanes.map((lane) => duration(lane, OPERATIONS[0])));
        await acrossLanes(lanes, 20, async (index, lane) => {
            const session = await startXSession();
            try {
                const delay = Math.random() * durations[lanes.indexOf(lane)] * 1.1;
                await run({ session, desktop: lane.desktop }, OPERATIONS[0], index % 2 === 0, async () => {
                    await sleep(delay);
                    await killXServer(session, 'SIGKILL');
                });
            } finally {
                await session.stop();
            }
        });
    });
});
