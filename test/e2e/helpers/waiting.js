'use strict';

const assert = require('node:assert/strict');

const EVENTUALLY_TIMEOUT_MS = 5_000;

// Waits for something that the owner of `waiters` announces by calling every function in the
// set. check(done, fail) runs at once and after each announcement; it calls done(value) or
// fail(error) once the outcome is known. After timeoutMs the wait fails with timeoutError().
function waitUntil(waiters, { check, timeoutMs, timeoutError }) {
    return new Promise((resolve, reject) => {
        const finish = () => {
            clearTimeout(timer);
            waiters.delete(recheck);
        };
        const done = (value) => {
            finish();
            resolve(value);
        };
        const fail = (error) => {
            finish();
            reject(error);
        };
        const recheck = () => check(done, fail);
        const timer = setTimeout(() => fail(timeoutError()), timeoutMs);
        waiters.add(recheck);
        recheck();
    });
}

// Reads until read() gives `expected`, and fails with the last reading after `timeoutMs`: for
// what no one announces (settings another process writes, what the X server grants).
async function eventually(read, expected, what, timeoutMs = EVENTUALLY_TIMEOUT_MS) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const actual = await read();
        try {
            assert.deepEqual(actual, expected, what);
            return;
        } catch (error) {
            if (Date.now() > deadline) throw error;
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

module.exports = { eventually, waitUntil };
