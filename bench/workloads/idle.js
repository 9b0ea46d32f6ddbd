'use strict';

// What IOManagers that receive no key cost the whole process: wake-ups and CPU time of all its
// threads. Each case runs in a process of its own (this file, forked with the case's counts),
// watched from outside through /proc, so that the measuring never wakes the process measured.
// The first case, Node.js with the module loaded and no IOManager, is the floor of the others.

const { fork } = require('node:child_process');
const fs = require('node:fs');
const { combinations, sleep, report } = require('./common');

const SECONDS = Number(process.env.BENCH_IDLE_SECONDS || 5);
const SETTLE_MS = 2000; // start-up work of Node.js and V8 that is not the module's
const BINDINGS_EACH = 10;
const CASES = [
    { name: 'floor', locked: 0, unlocked: 0 },
    { name: 'oneLockedOneUnlocked', locked: 1, unlocked: 1 },
    { name: 'twentyLocked', locked: 20, unlocked: 0 },
];

// Sets up the objects, says so and then only waits, until the watcher disconnects.
function runCase(locked, unlocked) {
    const { IOManager } = require('../..');
    const bindings = combinations(BINDINGS_EACH * (locked + unlocked));
    const managers = Array.from({ length: locked + unlocked }, (_, i) => {
        const io = new IOManager();
        for (const binding of bindings.slice(BINDINGS_EACH * i, BINDINGS_EACH * (i + 1))) {
            io.bind(binding, () => {});
        }
        if (i < locked) io.lock();
        return io;
    });
    process.once('disconnect', () => {
        for (const io of managers.slice(0, locked)) io.unlock();
        process.exit(0);
    });
    process.send('ready');
}

// Per thread: context switches, voluntary and not (a thread that wakes up ends in one), and
// nanoseconds on a CPU. From schedstat, not stat's utime and stime: those count 10 ms ticks,
// too coarse for a few hundredths of a percent over seconds.
function sampleThreads(pid) {
    const threads = new Map();
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        try {
            const status = fs.readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
            const count = (field) => Number(status.match(new RegExp(`^${field}:\\s*(\\d+)`, 'm'))[1]);
            const schedstat = fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8');
            threads.set(tid, {
                name: tid === String(pid) ? 'main' : status.match(/^Name:\s*(.*)$/m)[1],
                switches: count('voluntary_ctxt_switches') + count('nonvoluntary_ctxt_switches'),
                cpuNs: Number(schedstat.split(' ')[0]),
            });
        } catch (error) {
            if (error.code !== 'ENOENT') throw error; // else the thread ended meanwhile
        }
    }
    return threads;
}

// Figures for the whole process between two samples; a thread born meanwhile counts in full.
function difference(before, after, seconds) {
    let switches = 0;
    let cpuNs = 0;
    const threads = [];
    for (const [tid, thread] of after) {
        const start = before.get(tid) ?? { switches: 0, cpuNs: 0 };
        switches += thread.switches - start.switches;
        cpuNs += thread.cpuNs - start.cpuNs;
        if (thread.switches > start.switches) {
            const wakeUpsPerSecond = (thread.switches - start.switches) / seconds;
            threads.push({ thread: `${thread.name} ${tid}`, wakeUpsPerSecond });
        }
    }
    threads.sort((a, b) => b.wakeUpsPerSecond - a.wakeUpsPerSecond);
    return {
        wakeUpsPerSecond: switches / seconds,
        cpuPercentOfCore: (100 * cpuNs) / (seconds * 1e9),
        threadsAwake: threads,
    };
}

// Waits for a forked child's "ready", lets it settle, and measures it until it is told to end
// (by disconnecting) and has ended.
async function watchIdle(child) {
    const exited = new Promise((resolve) => child.once('exit', resolve));
    await new Promise((resolve, reject) => {
        child.once('message', resolve);
        exited.then((code) => reject(new Error(`idle case ended with ${code} before it was ready`)));
    });
    await sleep(SETTLE_MS);
    const before = sampleThreads(child.pid);
    const start = process.hrtime.bigint();
    await sleep(SECONDS * 1000);
    const after = sampleThreads(child.pid);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    child.disconnect();
    await exited;
    return difference(before, after, seconds);
}

function watchCase({ locked, unlocked }) {
    return watchIdle(fork(__filename, [String(locked), String(unlocked)], {
        stdio: ['ignore', 'ignore', 'inherit', 'ipc'],
    }));
}

async function main() {
    const idle = { seconds: SECONDS, bindingsEach: BINDINGS_EACH };
    for (const idleCase of CASES) idle[idleCase.name] = await watchCase(idleCase);
    report({ idle });
}

module.exports = { SECONDS, watchIdle };

if (require.main !== module) {
    // The portal workload reads threads the same way.
} else if (process.argv.length > 2) {
    runCase(Number(process.argv[2]), Number(process.argv[3]));
} else {
    main().catch((error) => {
        console.error(error);
        process.exit(1);
    });
}
