'use strict';

// For the tests on the X11 desktops other than GNOME: one real desktop per group of tests
// (scripts/x-desktops.js) on a private X server, with application windows to switch between.

const assert = require('node:assert/strict');
const { after, afterEach, before } = require('node:test');

const { startXSession, xdotool } = require('../../../scripts/x-session');
const { startDesktop } = require('../../../scripts/x-desktops');
const { endManagers, startManager } = require('./gnome');
const { startTool } = require('./processes');
const { eventually } = require('./waiting');

const WINDOWS = 3;
// A desktop shows its reaction to a key within a few frames; a try that shows none by then is
// typed again, as a user would.
const REACTION_MS = 400;
const TRIES = 10;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts desktop `name` before the tests of the enclosing group and stops it after them:
// { session, desktop, type(keys), reactsTo(keys, reacted, what) }, filled in once started.
function useDesktop(name) {
    const context = {
        // xdotool's arguments: a combination as 'key' takes it, or a whole command line.
        type: (...keys) => xdotool(context.session.display, ...(keys.length === 1 ? ['key', ...keys] : keys)),
        // Types `keys` until reacted() holds; fails after TRIES tries. A key that toggles
        // (maximize) is typed once and waited for as long where a second try could undo a
        // reaction that was only slow, after the check.
        async reactsTo(keys, reacted, what, { toggles = false } = {}) {
            const [tries, reactionMs] = toggles ? [1, TRIES * REACTION_MS] : [TRIES, REACTION_MS];
            for (let i = 0; i < tries; i++) {
                await context.type(keys);
                const deadline = Date.now() + reactionMs;
                while (Date.now() < deadline) {
                    if (await reacted()) return;
                    await sleep(50);
                }
            }
            throw new Error(`${name} did not react to ${keys}: ${what}\n${context.desktop.output()}`);
        },
    };
    const windows = [];
    before(async () => {
        context.session = await startXSession();
        context.desktop = await startDesktop(name, context.session.display);
        for (let i = 0; i < WINDOWS; i++) {
            const window = startTool('x-key-recorder', [], { display: context.session.display });
            windows.push(window);
            await window.waitForLine('ready');
        }
        await eventually(async () => (await context.desktop.activeWindow()) !== 0, true,
            `${name} made a window active`);
    });
    after(async () => {
        for (const window of windows) await window.stop();
        await context.desktop?.stop();
        await context.session?.stop();
    });
    return context;
}

// The managers a group's tests start on the context's desktop, each ended after its test:
// manager() starts one, adopt(child) takes one started otherwise, steps(child, ...commands)
// sends commands that must each answer ok, lockedWith(...bindings) starts one locked on them.
function useManagers(context) {
    let children = [];
    afterEach(async () => {
        await endManagers(children);
        children = [];
    });
    const adopt = (child) => {
        children.push(child);
        return child;
    };
    const manager = () => adopt(startManager(context.session.display, context.desktop));
    const steps = async (child, ...commands) => {
        for (const command of commands) {
            assert.equal(await child.step(command), 'ok', command);
        }
    };
    const lockedWith = async (...bindings) => {
        const child = manager();
        await steps(child, 'new', ...bindings.map((binding) => `bind:${binding}`), 'lock');
        return child;
    };
    return { adopt, manager, steps, lockedWith };
}

module.exports = { useDesktop, useManagers };
