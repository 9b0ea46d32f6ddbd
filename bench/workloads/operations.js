'use strict';

// Cost of lock/unlock, bind/unbind, construction and collection as a caller sees it.
//
// lock() and unlock() return once the X server has handled their grabs, and the server
// handles each grab in time linear in the grabs the window already has: at 1000 bindings
// (4000 grabs, one per Caps Lock / Num Lock state) the call is mostly the server's time.
// bind() and unbind() only send theirs; a few hundred of them fit in the socket buffer.

const { IOManager } = require('../..');
const {
    collectUntilEnded,
    threadIds,
    threadsStartedSince,
} = require('../../test/e2e/helpers/engine-threads');
const { combinations, median, sleep, report } = require('./common');

function timeUs(action) {
    const start = process.hrtime.bigint();
    action();
    return Number(process.hrtime.bigint() - start) / 1e3;
}

async function lockUnlock(count, rounds, serverIdleMs) {
    const io = new IOManager();
    const bindings = combinations(count);
    for (const binding of bindings) io.bind(binding, () => {});
    const lock = [];
    const unlock = [];
    for (let i = 0; i < rounds; i++) {
        await sleep(serverIdleMs);
        lock.push(timeUs(() => io.lock()));
        await sleep(serverIdleMs);
        unlock.push(timeUs(() => io.unlock()));
    }
    // Back to back, the pace at which the server takes them.
    const start = process.hrtime.bigint();
    for (let i = 0; i < 5; i++) {
        io.lock();
        io.unlock();
    }
    const serverPairMs = Number(process.hrtime.bigint() - start) / 5e6;
    for (const binding of bindings) io.unbind(binding);
    return { bindings: count, lockMs: median(lock) / 1e3, unlockMs: median(unlock) / 1e3, serverPairMs };
}

// A few hundred calls fit in the socket buffer, so the server's pace does not show.
async function bindUnbind(locked) {
    const io = new IOManager();
    const bindings = combinations(1001);
    const extra = bindings.pop();
    for (const binding of bindings) io.bind(binding, () => {});
    if (locked) io.lock();
    const bind = [];
    const unbind = [];
    const callback = () => {};
    for (let batch = 0; batch < 5; batch++) {
        await sleep(500);
        for (let i = 0; i < 100; i++) {
            bind.push(timeUs(() => io.bind(extra, callback)));
            unbind.push(timeUs(() => io.unbind(extra)));
        }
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

// From dropping `count` locked objects to the end of their engine threads: the destructor
// wakes each thread instead of letting it wait out a period.
async function collection(count) {
    const before = threadIds();
    let managers = Array.from({ length: count }, () => {
        const io = new IOManager();
        io.lock();
        return io;
    });
    const engines = threadsStartedSince(before);
    const start = process.hrtime.bigint();
    managers = null;
    await collectUntilEnded(engines);
    return { objects: count, ms: Number(process.hrtime.bigint() - start) / 1e6 };
}

async function main() {
    report({
        lockUnlock: [
            await lockUnlock(1, 50, 20),
            await lockUnlock(100, 30, 100),
            await lockUnlock(1000, 10, 1500),
        ],
        bindUnbind: [await bindUnbind(false), await bindUnbind(true)],
        constructionMs: construction(20),
        collection: await collection(50),
    });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
