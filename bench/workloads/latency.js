'use strict';

// Key injected -> JavaScript callback, for isolated presses at random phases of the poll, and
// a burst of presses and releases sent at once.

const { IOManager } = require('../..');
const { median, percentile, sleep, Typist, report } = require('./common');

const PRESSES = Number(process.env.BENCH_PRESSES || 300);
const BURST = 200;

async function main() {
    const io = new IOManager();
    let waiter = null;
    const events = [];
    io.bind({ key: 65 }, (event) => {
        events.push({ ...event, at: process.hrtime.bigint() });
        if (waiter) waiter();
    });
    io.lock();
    const nextEvent = (count) =>
        new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error('event lost')), 5000);
            waiter = () => {
                if (events.length >= count) {
                    clearTimeout(timer);
                    waiter = null;
                    resolve(events[count - 1]);
                }
            };
            waiter();
        });

    const typist = new Typist();
    await typist.ready();
    const latencies = [];
    for (let i = 0; i < PRESSES; i++) {
        await sleep(Math.random() * 20);
        const sent = await typist.send('press a');
        const event = await nextEvent(events.length + 1);
        latencies.push(Number(event.at - sent) / 1e6);
        await typist.send('release a');
        await nextEvent(events.length + 1);
    }

    events.length = 0;
    const sent = await typist.send(`burst a ${BURST}`);
    let lost = 0;
    try {
        await nextEvent(2 * BURST);
    } catch {
        lost = 2 * BURST - events.length;
    }
    await sleep(200); // anything beyond the expected count would show up here
    // Runs of equal "pressed" values, e.g. "200 down, 200 up".
    const runs = [];
    for (const event of events) {
        const last = runs[runs.length - 1];
        if (last && last.pressed === event.pressed) last.count++;
        else runs.push({ pressed: event.pressed, count: 1 });
    }
    typist.stop();
    io.unbind({ key: 65 });
    io.unlock();
    report({
        latency: {
            presses: latencies.length,
            medianMs: median(latencies),
            p95Ms: percentile(latencies, 95),
            p99Ms: percentile(latencies, 99),
            maxMs: Math.max(...latencies),
        },
        burst: {
            sent: 2 * BURST,
            delivered: events.length,
            lost,
            order: runs.map((run) => `${run.count} ${run.pressed ? 'down' : 'up'}`).join(', '),
            lastAfterMs: events.length ? Number(events[events.length - 1].at - sent) / 1e6 : null,
        },
    });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
