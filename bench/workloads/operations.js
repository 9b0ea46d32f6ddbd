'use strict';

// Cost of lock/unlock, bind/unbind and construction as a caller sees it.

const { IOManager } = require('../..');
const { combinations, median, report } = require('./common');

function timeUs(action) {
    const start = process.hrtime.bigint();
    action();
    return Number(process.hrtime.bigint() - start) / 1e3;
}

function lockUnlock(count, rounds) {
    const io = new IOManager();
    const bindings = combinations(count);
    for (const binding of bindings) io.bind(binding, () => {});
    const lock = [];
    const unlock = [];
    for (let i = 0; i < rounds; i++) {
        lock.push(timeUs(() => io.lock()));
        unlock.push(timeUs(() => io.unlock()));
    }
    for (const binding of bindings) io.unbind(binding);
    return { bindings: count, lockMs: median(lock) / 1e3, unlockMs: median(unlock) / 1e3 };
}

function bindUnbind(locked, rounds) {
    const io = new IOManager();
    const bindings = combinations(1001);
    const extra = bindings.pop();
    for (const binding of bindings) io.bind(binding, () => {});
    if (locked) io.lock();
    const bind = [];
    const unbind = [];
    const callback = () => {};
    for (let i = 0; i < rounds; i++) {
        bind.push(timeUs(() => io.bind(extra, callback)));
        unbind.push(timeUs(() => io.unbind(extra)));
    }
    if (locked) io.unlock();
    for (const binding of bindings) io.unbind(binding);
    return { locked, existing: bindings.length, bindUs: median(bind), unbindUs: median(unbind) };
}

function construction(rounds) {
    const times = [];
    for (let i = 0; i < rounds; i++) {
        times.push(timeUs(() => new IOManager()));
    }
    return median(times) / 1e3;
}

report({
    lockUnlock: [lockUnlock(1, 200), lockUnlock(100, 100), lockUnlock(1000, 50)],
    bindUnbind: [bindUnbind(false, 2000), bindUnbind(true, 2000)],
    constructionMs: construction(20),
});
