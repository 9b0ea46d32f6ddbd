'use strict';

// The portal engine under KWin: key injected through fake input -> callback, beside a reference
// client that hears the same portal signals on the same bus; and what a locked portal engine
// costs its process while no key comes. Forked by bench/run.js with the KWin session's
// environment.

const { spawn, fork } = require('node:child_process');
const path = require('node:path');

const { latencyFigures, sleep, EventLog, ReferenceClient, report } = require('./common');
const { SECONDS: IDLE_SECONDS, watchIdle } = require('./idle');

const TYPIST = path.resolve(__dirname, '../../build/unit/test/tools/wayland-key-typist');
const F1 = 112;
const F1_INPUT_CODE = 59;
const PRESSES = Number(process.env.BENCH_PRESSES || 200);
const LOST_AFTER_MS = 1000;

// Sends one line of key tokens; resolves once KWin has handled it.
class WaylandTypist {
    constructor() {
        this.child = spawn(TYPIST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
        this.waiting = [];
        this.child.stdout.setEncoding('utf8');
        this.child.stdout.on('data', (chunk) => {
            for (const line of chunk.split('\n')) if (line === 'done') this.waiting.shift()?.();
        });
    }

    // The CLOCK_MONOTONIC time right before the line went to the typist.
    async send(tokens) {
        const done = new Promise((resolve) => this.waiting.push(resolve));
        const sent = process.hrtime.bigint();
        this.child.stdin.write(`${tokens}\n`);
        await done;
        return sent;
    }

    stop() {
        this.child.stdin.end();
    }
}

async function latency() {
    const { IOManager } = require('../..');
    const ours = new EventLog();
    const theirs = new EventLog();
    const reference = new ReferenceClient(null, theirs);
    await reference.ready();
    const io = new IOManager();
    io.bind({ key: F1, modifierKeys: [] }, ({ pressed }) => ours.add(pressed, process.hrtime.bigint()));
    io.lock();
    const typist = new WaylandTypist();
    const samples = { module: [], reference: [] };
    const lost = { module: 0, reference: 0 };
    for (let i = 0; i < PRESSES; i++) {
        await sleep(Math.random() * 20);
        ours.clear();
        theirs.clear();
        const sent = await typist.send(`+${F1_INPUT_CODE}`);
        const [press, referencePress] = await Promise.all([
            ours.waitFor(1, LOST_AFTER_MS), theirs.waitFor(1, LOST_AFTER_MS)]);
        await typist.send(`-${F1_INPUT_CODE}`);
        const [release, referenceRelease] = await Promise.all([
            ours.waitFor(2, LOST_AFTER_MS), theirs.waitFor(2, LOST_AFTER_MS)]);
        for (const [name, first, second] of [
            ['module', press, release], ['reference', referencePress, referenceRelease]]) {
            if (first?.pressed) samples[name].push(Number(first.at - sent) / 1e6);
            lost[name] += (first?.pressed ? 0 : 1) + (second && !second.pressed ? 0 : 1);
        }
    }
    typist.stop();
    io.unlock();
    io.unbind({ key: F1, modifierKeys: [] });
    await reference.stop();
    return {
        module: latencyFigures(PRESSES, samples.module, lost.module),
        reference: latencyFigures(PRESSES, samples.reference, lost.reference),
    };
}

// A process with one locked portal engine and ten bindings, watched from outside.
function idleCase() {
    const { IOManager } = require('../..');
    const io = new IOManager();
    for (let key = 112; key < 122; key++) io.bind({ key, modifierKeys: [] }, () => {});
    io.lock();
    process.once('disconnect', () => {
        io.unlock();
        process.exit(0);
    });
    process.send('ready');
}

async function idle() {
    const child = fork(__filename, ['idle'], { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
    return { seconds: IDLE_SECONDS, ...(await watchIdle(child)) };
}

if (process.argv[2] === 'idle') {
    idleCase();
} else {
    (async () => report({ portal: { latency: await latency(), idle: await idle() } }))()
        .catch((error) => {
            console.error(error);
            process.exit(1);
        });
}
