'use strict';

// Resident memory for 1000 bindings, and around 50 IOManager objects created and collected.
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

async function bindingsGrowth(io, bindings, callback) {
    const before = await settledRss();
    for (const binding of bindings) io.bind(binding, callback);
    const after = await settledRss();
    for (const binding of bindings) io.unbind(binding);
    return (after - before) / 1024;
}

async function objectsGrowth(callback) {
    const before = await settledRss();
    for (let i = 0; i < 50; i++) {
        const manager = new IOManager();
        manager.bind({ key: 65 }, callback);
        manager.lock();
        manager.unlock();
        manager.unbind({ key: 65 });
    }
    return ((await settledRss()) - before) / 2 ** 20;
}

async function main() {
    const io = new IOManager();
    const bindings = combinations(1000);
    const callback = () => {};
    // The first round grows the heaps; the second shows what binding costs once they have.
    const firstBindingsKb = await bindingsGrowth(io, bindings, callback);
    const againBindingsKb = await bindingsGrowth(io, bindings, callback);

    const firstObjectsMb = await objectsGrowth(callback);
    const againObjectsMb = await objectsGrowth(callback);
    report({ memory: { firstBindingsKb, againBindingsKb, firstObjectsMb, againObjectsMb } });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
