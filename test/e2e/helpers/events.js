'use strict';

// Records the events a binding's callback receives and lets a test wait for them.

const { waitUntil } = require('./waiting');

const WAIT_TIMEOUT_MS = 5_000;
// How long a test waits before it concludes that an event is not coming. Only used after a
// positive control has shown that the key went out and the pipeline works.
const QUIET_PERIOD_MS = 300;

class EventLog {
    constructor(name = 'callback') {
        this.name = name;
        this.events = [];
        this.waiters = new Set();
        this.callback = (event) => {
            this.events.push(event);
            for (const waiter of this.waiters) {
                waiter();
            }
        };
    }

    // Resolves with the first `count` events.
    waitFor(count, options) {
        return this.waitForMatching(count, () => true, 'events', options);
    }

    // Resolves with the first `count` presses.
    waitForPresses(count, options) {
        return this.waitForMatching(count, (event) => event.pressed, 'presses', options);
    }

    waitForMatching(count, matches, what, { timeoutMs = WAIT_TIMEOUT_MS } = {}) {
        return waitUntil(this.waiters, {
            timeoutMs,
            check: (done) => {
                const found = this.events.filter(matches);
                if (found.length >= count) {
                    done(found.slice(0, count));
                }
            },
            timeoutError: () =>
                new Error(
                    `${this.name} received ${JSON.stringify(this.events)} within ` +
                        `${timeoutMs} ms, expected ${count} ${what}`,
                ),
        });
    }

    // Resolves with the events up to and including the first one that `matches`.
    waitForEvent(matches, { timeoutMs = WAIT_TIMEOUT_MS } = {}) {
        return waitUntil(this.waiters, {
            timeoutMs,
            check: (done) => {
                const index = this.events.findIndex(matches);
                if (index >= 0) {
                    done(this.events.slice(0, index + 1));
                }
            },
            timeoutError: () =>
                new Error(
                    `${this.name} received ${JSON.stringify(this.events)} within ` +
                        `${timeoutMs} ms, none of them the awaited event`,
                ),
        });
    }
}

function pressAndRelease(code) {
    return [
        { code, pressed: true },
        { code, pressed: false },
    ];
}

// `items` `count` times over, as one array.
function repeated(count, items) {
    return Array.from({ length: count }, () => items).flat();
}

// Keeps the JavaScript thread from running anything, queued callbacks included.
function blockJavaScriptThread(milliseconds) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, milliseconds);
}

function quietPeriod() {
    return new Promise((resolve) => setTimeout(resolve, QUIET_PERIOD_MS));
}

module.exports = { EventLog, pressAndRelease, repeated, blockJavaScriptThread, quietPeriod };
