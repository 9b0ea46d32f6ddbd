'use strict';

// Each IOManager has one event thread of its own: the threads that creating objects starts
// are theirs, and an object's engine is gone once its thread has ended.

const fs = require('node:fs');

function threadIds() {
    return fs.readdirSync('/proc/self/task');
}

// The ids of the threads started since threadIds() gave `before`.
function threadsStartedSince(before) {
    return threadIds().filter((id) => !before.includes(id));
}

function stillRunning(threads) {
    return threads.filter((id) => fs.existsSync(`/proc/self/task/${id}`));
}

// Collects garbage until every one of `threads` has ended or `timeoutMs` has passed, and
// resolves with the ids of those still running.
async function collectUntilEnded(threads, { gc = global.gc, timeoutMs = Infinity } = {}) {
    const deadline = Date.now() + timeoutMs;
    while (stillRunning(threads).length > 0 && Date.now() < deadline) {
        gc();
        // Node runs the finalizers of native objects after the collection.
        await new Promise((resolve) => setImmediate(resolve));
    }
    return stillRunning(threads);
}

module.exports = { threadIds, threadsStartedSince, collectUntilEnded };
