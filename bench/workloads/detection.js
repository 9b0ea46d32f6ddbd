'use strict';

// new IOManager() with few processes on the machine and with a thousand more: what desktop
// detection, which reads /proc, costs per process. The thousand are this workload's own,
// started and ended by their ids.

const { spawn } = require('node:child_process');
const fs = require('node:fs');

const { IOManager } = require('../..');
const { median, report, sleep } = require('./common');

const EXTRA_PROCESSES = 1000;
const ROUNDS = 20;

function processCount() {
    return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).length;
}

function constructionMs() {
    const times = [];
    for (let i = 0; i < ROUNDS; i++) {
        const start = process.hrtime.bigint();
        new IOManager();
        times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    return median(times);
}

async function main() {
    const few = { processes: processCount(), constructionMs: constructionMs() };
    const sleepers = Array.from({ length: EXTRA_PROCESSES }, () =>
        spawn('sleep', ['600'], { stdio: 'ignore' }));
    const ended = sleepers.map((sleeper) => new Promise((resolve) => sleeper.on('exit', resolve)));
    let many;
    try {
        while (processCount() < few.processes + EXTRA_PROCESSES) await sleep(20);
        many = { processes: processCount(), constructionMs: constructionMs() };
    } finally {
        for (const sleeper of sleepers) sleeper.kill();
        await Promise.all(ended);
    }
    const perThousandMs =
        ((many.constructionMs - few.constructionMs) / (many.processes - few.processes)) * 1000;
    report({ detection: { few, many, perThousandMs } });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
