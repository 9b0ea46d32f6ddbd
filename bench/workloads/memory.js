'use strict';

// Resident memory for 1000 bindings, and after 50 IOManager objects are created and collected.
// Run with --expose-gc.

const { IOManager } = require('../..');
const { combinations, sleep, report } = require('./common');

async function settledRss() {
    for (let i = 0; i < 3; i++) {
        global.gc();
        await sleep(100); // finalizers run after the collection
    }
    return process.memoryUsage.rss();
}

async function main() {
    const io = new IOManager();
    const bindings = combinations(1000);
    const callback = () => {};
    const beforeBindings = await settledRss();
    for (const binding of bindings) io.bind(binding, callback);
    const afterBindings = await settledRss();
    for (const binding of bindings) io.unbind(binding);

    // A first round warms up allocator pools and Xlib's per-process state.
    for (let i = 0; i < 5; i++) new IOManager();
    const baseline = await settledRss();
    for (let i = 0; i < 50; i++) {
        const manager = new IOManager();
        manager.bind({ key: 65 }, callback);
        manager.lock();
        manager.unlock();
        manager.unbind({ key: 65 });
    }
    const afterObjects = await settledRss();
    report({
        memory: {
            bindingsKb: (afterBindings - beforeBindings) / 1024,
            objectsBaselineMb: baseline / 2 ** 20,
            objectsDeltaMb: (afterObjects - baseline) / 2 ** 20,
        },
    });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
