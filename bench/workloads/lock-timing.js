'use strict';

// Times construction, lock() and unlock() of IOManager objects with given bindings, on
// whatever desktop the workload runs under: shared by the desktops' workloads.

const { IOManager } = require('../..');
const { median } = require('./common');

const ROUNDS = 10;

function timeMs(action) {
    const start = process.hrtime.bigint();
    action();
    return Number(process.hrtime.bigint() - start) / 1e6;
}

// Distinct combinations that are no desktop's shortcut: Ctrl+Shift+F1 to F10.
const PLAIN = Array.from({ length: 10 }, (_, i) => ({ key: 112 + i, modifierKeys: [162, 160] }));

// Medians over ROUNDS objects, each built, bound, locked, unlocked and collected.
function measure(bindings) {
    const construction = [];
    const lock = [];
    const unlock = [];
    for (let i = 0; i < ROUNDS; i++) {
        let io;
        construction.push(timeMs(() => {
            io = new IOManager();
        }));
        for (const binding of bindings) io.bind(binding, () => {});
        lock.push(timeMs(() => io.lock()));
        unlock.push(timeMs(() => io.unlock()));
        // A bound object is never collected.
        for (const binding of bindings) io.unbind(binding);
        io = null;
        global.gc();
    }
    return { constructionMs: median(construction), lockMs: median(lock), unlockMs: median(unlock) };
}

module.exports = { PLAIN, ROUNDS, measure, timeMs };
