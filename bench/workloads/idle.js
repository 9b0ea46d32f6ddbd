'use strict';

// CPU time of a locked IOManager with 10 bindings that receives no key.

const { IOManager } = require('../..');
const { combinations, sleep, report } = require('./common');

const SECONDS = Number(process.env.BENCH_IDLE_SECONDS || 10);

async function main() {
    const io = new IOManager();
    const bindings = combinations(10);
    for (const binding of bindings) io.bind(binding, () => {});
    io.lock();
    await sleep(1000);
    const start = process.cpuUsage();
    const wallStart = process.hrtime.bigint();
    await sleep(SECONDS * 1000);
    const used = process.cpuUsage(start);
    const wallUs = Number(process.hrtime.bigint() - wallStart) / 1e3;
    io.unlock();
    for (const binding of bindings) io.unbind(binding);
    report({ idle: { seconds: SECONDS, cpuPercentOfCore: (100 * (used.user + used.system)) / wallUs } });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
