'use strict';

// Child processes whose standard output the tests read line by line: the X tools and node
// scripts that use the module in a process of their own.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { waitUntil } = require('./waiting');

const REPOSITORY = path.resolve(__dirname, '../../..');
const TOOLS_DIRECTORY = path.join(REPOSITORY, 'build/unit/test/tools');
const FIXTURES_DIRECTORY = path.resolve(__dirname, '../fixtures');
const WAIT_TIMEOUT_MS = 5_000;
const STOP_TIMEOUT_MS = 3_000;

function toolPath(name) {
    const file = path.join(TOOLS_DIRECTORY, name);
    if (!fs.existsSync(file)) {
        throw new Error(`${file} is missing: build it with "bash scripts/build-test-tree.sh"`);
    }
    return file;
}

function fixturePath(name) {
    return path.join(FIXTURES_DIRECTORY, name);
}

// display: the DISPLAY for the child; without one the child has none. env: further variables.
function environmentFor(display, extra = {}) {
    const env = { ...process.env, ...extra };
    delete env.DISPLAY;
    if (display !== null && display !== undefined) {
        env.DISPLAY = display;
    }
    return env;
}

function matcher(expected) {
    if (typeof expected === 'function') {
        return expected;
    }
    if (expected instanceof RegExp) {
        return (line) => expected.test(line);
    }
    return (line) => line === expected;
}

class LineProcess {
    constructor(command, args, { display, env, cwd, stdin = 'ignore' } = {}) {
        this.description = [path.basename(command), ...args].join(' ');
        this.lines = [];
        this.stderr = '';
        this.child = spawn(command, args, {
            cwd,
            env: environmentFor(display, env),
            stdio: [stdin, 'pipe', 'pipe'],
        });
        this.pid = this.child.pid;
        this.waiters = new Set();
        this.exited = new Promise((resolve) => {
            this.child.once('close', (code, signal) => {
                this.exitStatus = { code, signal };
                this.notify();
                resolve(this.exitStatus);
            });
        });
        this.child.once('error', (error) => {
            this.stderr += `${error.message}\n`;
        });
        let partial = '';
        this.child.stdout.setEncoding('utf8');
        this.child.stdout.on('data', (chunk) => {
            const pieces = (partial + chunk).split('\n');
            partial = pieces.pop();
            this.lines.push(...pieces);
            this.notify();
        });
        this.child.stderr.setEncoding('utf8');
        this.child.stderr.on('data', (chunk) => {
            this.stderr += chunk;
        });
    }

    notify() {
        for (const waiter of this.waiters) {
            waiter();
        }
    }

    // Resolves with the first line from index `from` on that matches.
    async waitForLine(expected, options) {
        const [line] = await this.waitForLines(1, expected, options);
        return line;
    }

    // Resolves with the first `count` lines from index `from` on that match.
    waitForLines(count, expected, { from = 0, timeoutMs = WAIT_TIMEOUT_MS } = {}) {
        const matches = matcher(expected);
        const what = count === 1 ? `${expected}` : `${count} lines ${expected}`;
        return waitUntil(this.waiters, {
            timeoutMs,
            check: (done, fail) => {
                const found = this.lines.slice(from).filter(matches);
                if (found.length >= count) {
                    done(found.slice(0, count));
                } else if (this.exitStatus) {
                    fail(this.failure(`exited before printing ${what}`));
                }
            },
            timeoutError: () => this.failure(`printed no ${what} within ${timeoutMs} ms`),
        });
    }

    failure(what) {
        const output = `stdout:\n${this.lines.join('\n')}\nstderr:\n${this.stderr}`;
        return new Error(`${this.description} ${what}\n${output}`);
    }

    send(line) {
        this.child.stdin.write(`${line}\n`);
    }

    // Waits for the process to end by itself; kills it and fails when it does not.
    async waitForExit({ timeoutMs = WAIT_TIMEOUT_MS } = {}) {
        let timer;
        const timedOut = new Promise((resolve) => {
            timer = setTimeout(resolve, timeoutMs, 'timeout');
        });
        const outcome = await Promise.race([this.exited, timedOut]);
        clearTimeout(timer);
        if (outcome === 'timeout') {
            await this.stop();
            throw this.failure(`did not exit within ${timeoutMs} ms`);
        }
        return outcome;
    }

    async stop() {
        if (this.exitStatus) {
            return this.exitStatus;
        }
        this.child.kill('SIGTERM');
        const timer = setTimeout(() => this.child.kill('SIGKILL'), STOP_TIMEOUT_MS);
        const status = await this.exited;
        clearTimeout(timer);
        return status;
    }
}

// stdin: 'pipe' for a tool that reads what send() writes.
function startTool(name, args, { display, stdin } = {}) {
    return new LineProcess(toolPath(name), args, { display, stdin });
}

// nodeArgs go before the script (e.g. --expose-gc); stdin is a pipe for send().
// wrapper: a command and its arguments that run node (a sandbox).
function startFixture(name, args = [], { display, env, nodeArgs = [], wrapper = [] } = {}) {
    const [command, ...commandArgs] = [...wrapper, process.execPath];
    return new LineProcess(command, [...commandArgs, ...nodeArgs, fixturePath(name), ...args], {
        display,
        env,
        stdin: 'pipe',
    });
}

// Runs a node script that must end on its own, with stdin closed so it cannot keep it alive.
async function runNodeScript(script, args = [], { display, env, nodeArgs = [], timeoutMs } = {}) {
    const child = new LineProcess(process.execPath, [...nodeArgs, script, ...args], { display, env });
    const status = await child.waitForExit({ timeoutMs });
    return { ...status, lines: child.lines, stderr: child.stderr };
}

function runFixture(name, args, options) {
    return runNodeScript(fixturePath(name), args, options);
}

module.exports = {
    REPOSITORY,
    LineProcess,
    toolPath,
    startTool,
    startFixture,
    runNodeScript,
    runFixture,
};
