'use strict';

// Two and three applications that lock at once, freeing accelerators of the same list, and
// end in every order, each by unlock(), by process.exit() or by SIGKILL: the settings end as
// the user had them. On real dconf with its own buses and a stand-in for the shell.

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
const { eventually } = require('../helpers/waiting');

const LANES = 4;
const SHELL = 'org.gnome.shell.keybindings';
const SUPER_V = 'bind:86+91';
const SUPER_M = 'bind:77+91';
const SUPER_A = 'bind:65+91';
const USER = {
    ...USER_SETTINGS,
    [`${SHELL} toggle-message-tray`]: "['<Super>v', '<Super>m']",
    [`${SHELL} toggle-application-view`]: "['<Super>a', '<Super>F8']",
};
// What each application binds before it locks.
const GROUPS = [
    [[SUPER_V], [SUPER_M]],
    [[SUPER_V], [SUPER_M], [SUPER_V, SUPER_A]],
];
const ENDINGS = {
    unlock: async (child) => {
        assert.equal(await child.step('unlock'), 'ok');
        child.send('exit');
        await child.waitForExit();
    },
    exit: async (child) => {
        child.send('exit');
        await child.waitForExit();
    },
    kill: async (child) => {
        child.child.kill('SIGKILL');
        await child.waitForExit();
    },
};

function permutations(items) {
    if (items.length <= 1) return [items];
    return items.flatMap((item, i) =>
        permutations([...items.slice(0, i), ...items.slice(i + 1)]).map((rest) => [item, ...rest]));
}

let lanes = [];
before(async () => {
    lanes = await startLanes(LANES);
});
after(() => stopLanes(lanes));

async function endInOrder({ session, desktop }, bound, order, endings) {
    resetSettings(desktop);
    applySettings(desktop.store, USER);
    const expected = keybindingReadings(desktop.store);
    const children = bound.map(() => startManager(session.display, desktop));
    try {
        for (const [i, child] of children.entries()) {
            for (const command of ['new', ...bound[i], 'lock']) {
                assert.equal(await child.step(command), 'ok', command);
            }
        }
        for (const [step, i] of order.entries()) {
            await ENDINGS[endings[step]](children[i]);
        }
    } finally {
        for (const child of children) await child.stop();
    }
    await eventually(() => watchersOn(desktop).length, 0, 'every watcher has ended');
    assert.deepEqual(keybindingReadings(desktop.store), expected,
        `order ${order}, endings ${endings}`);
}

describe('applications that lock at once', () => {
    for (const bound of GROUPS) {
        test(`${bound.length} of them end with the user's values in every order and every way`, async () => {
            const runs = [];
            for (const order of permutations([...bound.keys()])) {
                for (const shift of [0, 1, 2]) {
                    const names = Object.keys(ENDINGS);
                    runs.push({ order, endings: order.map((_, step) => names[(step + shift) % names.length]) });
                }
            }
            await acrossLanes(lanes, runs.length, (index, lane) =>
                endInOrder(lane, bound, runs[index].order, runs[index].endings));
        });
    }
});
