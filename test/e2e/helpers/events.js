'use strict';

// Records the events a binding's callback receives and lets a test wait for them.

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
    waitFor(count, { timeoutMs = WAIT_TIMEOUT_MS } = {}) {
        return new Promise((resolve, reject) => {
            const check = () => {
                if (this.events.length >= count) {
                    finish();
                    resolve(this.events.slice(0, count));
                }
            };
            const timer = setTimeout(() => {
                finish();
                reject(
                    new Error(
                        `${this.name} received ${JSON.stringify(this.events)} within ` +
                            `${timeoutMs} ms, expected ${count} events`,
                    ),
                );
            }, timeoutMs);
            const finish = () => {
                clearTimeout(timer);
                this.waiters.delete(check);
            };
            this.waiters.add(check);
            check();
        });
    }
}

function pressAndRelease(code) {
    return [
        { code, pressed: true },
        { code, pressed: false },
    ];
}

function quietPeriod() {
    return new Promise((resolve) => setTimeout(resolve, QUIET_PERIOD_MS));
}

module.exports = { EventLog, pressAndRelease, quietPeriod };
