'use strict';

// Shared by the benchmark workloads: each runs in a child process forked by bench/run.js with
// DISPLAY set, and sends its figures back over the IPC channel.

const { spawn } = require('node:child_process');
const path = require('node:path');

const REPOSITORY = path.resolve(__dirname, '../..');
const TOOLS = path.join(REPOSITORY, 'build/unit/bench');
const TYPIST = path.join(TOOLS, 'x-typist');
const REFERENCE_CLIENT = path.join(TOOLS, 'reference-client');
const PORTAL_REFERENCE_CLIENT = path.join(TOOLS, 'portal-reference-client');

function median(values) {
    return percentile(values, 50);
}

function percentile(values, p) {
    if (values.length === 0) return null;
    const sorted = [...values].sort((a, b) => a - b);
    const rank = Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1);
    return sorted[Math.max(0, rank)];
}

// The figures of a run of isolated presses: latencies in ms of those that came, and how many
// presses and releases did not.
function latencyFigures(presses, latencies, lost) {
    return {
        presses,
        lost,
        medianMs: median(latencies),
        p95Ms: percentile(latencies, 95),
        p99Ms: percentile(latencies, 99),
        maxMs: latencies.length ? Math.max(...latencies) : null,
    };
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Distinct combinations: every key of the table with every subset of four modifiers.
function combinations(count) {
    const keys = [8, 9, 12, 13, 19, 20, 27, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45,
        46, 47, 91, 92, 144, 145, 160, 161, 162, 163, 164, 165];
    for (let k = 48; k <= 57; k++) keys.push(k);
    for (let k = 65; k <= 90; k++) keys.push(k);
    for (let k = 112; k <= 123; k++) keys.push(k);
    const modifiers = [160, 162, 164, 91];
    const result = [];
    for (let subset = 0; subset < 16 && result.length < count; subset++) {
        const modifierKeys = modifiers.filter((_, bit) => subset & (1 << bit));
        for (const key of keys) {
            if (result.length === count) break;
            if (!modifierKeys.includes(key)) result.push({ key, modifierKeys });
        }
    }
    if (result.length < count) throw new Error(`only ${result.length} combinations`);
    return result;
}

// Calls onLine with each line a child process writes to the stream.
function readLines(stream, onLine) {
    let partial = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
        const lines = (partial + chunk).split('\n');
        partial = lines.pop();
        for (const line of lines) onLine(line);
    });
}

// The project's XTest typist: replies with the CLOCK_MONOTONIC time right before each event
// went out (after the last, for a burst), the clock process.hrtime.bigint() reads too.
class Typist {
    constructor() {
        this.child = spawn(TYPIST, [], { stdio: ['pipe', 'pipe', 'inherit'] });
        this.replies = [];
        this.waiting = [];
        readLines(this.child.stdout, (line) => {
            const waiter = this.waiting.shift();
            if (waiter) waiter(line);
            else this.replies.push(line);
        });
    }

    nextLine() {
        if (this.replies.length > 0) return Promise.resolve(this.replies.shift());
        return new Promise((resolve) => this.waiting.push(resolve));
    }

    async ready() {
        const line = await this.nextLine();
        if (line !== 'ready') throw new Error(`x-typist: ${line}`);
    }

    async send(command) {
        this.child.stdin.write(`${command}\n`);
        const line = await this.nextLine();
        if (line.startsWith('error')) throw new Error(`x-typist: ${line}`);
        return BigInt(line);
    }

    stop() {
        this.child.stdin.end();
    }
}

// Key events as one receiver got them, each with the CLOCK_MONOTONIC time it arrived.
class EventLog {
    constructor() {
        this.events = [];
        this.waiter = null;
    }

    add(pressed, at) {
        this.events.push({ pressed, at });
        if (this.waiter) this.waiter();
    }

    clear() {
        this.events.length = 0;
    }

    // The count-th event since the last clear, or null if it has not come within timeoutMs.
    waitFor(count, timeoutMs) {
        return new Promise((resolve) => {
            const finish = (event) => {
                clearTimeout(timer);
                this.waiter = null;
                resolve(event);
            };
            const timer = setTimeout(() => finish(null), timeoutMs);
            this.waiter = () => {
                if (this.events.length >= count) finish(this.events[count - 1]);
            };
            this.waiter();
        });
    }
}

// The reference hot-key client, grabbing one key for as long as it runs; its events go to log.
// Without a keysym, the portal's: it hears every shortcut signal the portal sends.
class ReferenceClient {
    constructor(keysym, log) {
        const [program, args] = keysym ? [REFERENCE_CLIENT, [keysym]] : [PORTAL_REFERENCE_CLIENT, []];
        this.child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
        this.exited = new Promise((resolve) => {
            this.child.once('exit', (code, signal) => resolve(`exited with ${signal ?? code}`));
        });
        this.announced = new Promise((resolve) => {
            readLines(this.child.stdout, (line) => {
                const [word, time] = line.split(' ');
                if (word === 'press' || word === 'release') log.add(word === 'press', BigInt(time));
                else resolve(line);
            });
        });
    }

    async ready() {
        const line = await Promise.race([this.announced, this.exited]);
        if (line !== 'ready') throw new Error(`${path.basename(this.child.spawnfile)}: ${line}`);
    }

    async stop() {
        this.child.kill();
        await this.exited;
    }
}

function report(figures) {
    process.send(figures, () => process.exit(0));
}

module.exports = {
    median, percentile, latencyFigures, sleep, combinations, Typist, EventLog, ReferenceClient, report,
};
