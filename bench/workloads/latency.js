'use strict';

// Key injected -> event, for the module's callback and, as a yardstick, for a reference client
// that blocks on its X connection: the same key on the same display, one after the other.
// Isolated presses at random moments, then a burst of presses and releases sent at once.

const { IOManager } = require('../..');
const { latencyFigures, sleep, Typist, EventLog, ReferenceClient, report } =
    require('./common');

const KEYSYM = 'a';
const KEY_CODE = 65;
const PRESSES = Number(process.env.BENCH_PRESSES || 300);
const PAIRS = 200;
const LOST_AFTER_MS = 1000;
const BURST_LOST_AFTER_MS = 10_000; // a slow receiver still gets a figure, not "lost"

async function isolatedPresses(typist, log) {
    const latencies = [];
    let lost = 0;
    for (let i = 0; i < PRESSES; i++) {
        await sleep(Math.random() * 20);
        log.clear();
        const sent = await typist.send(`press ${KEYSYM}`);
        const press = await log.waitFor(1, LOST_AFTER_MS);
        await typist.send(`release ${KEYSYM}`);
        await log.waitFor(2, LOST_AFTER_MS);
        if (press && press.pressed) latencies.push(Number(press.at - sent) / 1e6);
        const presses = log.events.filter((event) => event.pressed).length;
        lost += Math.max(0, 1 - presses) + Math.max(0, 1 - (log.events.length - presses));
    }
    return latencyFigures(PRESSES, latencies, lost);
}

// Runs of equal "pressed" values, e.g. "200 down, 200 up"; the first few tell the pattern.
function describeOrder(events) {
    const runs = [];
    for (const event of events) {
        const last = runs[runs.length - 1];
        if (last && last.pressed === event.pressed) last.count++;
        else runs.push({ pressed: event.pressed, count: 1 });
    }
    const shown = runs.slice(0, 4).map((run) => `${run.count} ${run.pressed ? 'down' : 'up'}`);
    const more = runs.length > shown.length ? `, ... (${runs.length} runs)` : '';
    return shown.join(', ') + more;
}

async function burst(typist, log) {
    log.clear();
    const sent = await typist.send(`burst ${KEYSYM} ${PAIRS}`);
    await log.waitFor(2 * PAIRS, BURST_LOST_AFTER_MS);
    await sleep(200); // anything beyond the expected count would show up here
    const events = [...log.events];
    const inOrder = events.length === 2 * PAIRS &&
        events.every((event, i) => event.pressed === (i % 2 === 0));
    return {
        sent: 2 * PAIRS,
        delivered: events.length,
        lost: Math.max(0, 2 * PAIRS - events.length),
        inOrder,
        order: inOrder ? 'down and up in turn' : describeOrder(events),
        lastAfterMs: events.length ? Number(events[events.length - 1].at - sent) / 1e6 : null,
    };
}

async function measure(typist, log) {
    return { latency: await isolatedPresses(typist, log), burst: await burst(typist, log) };
}

async function main() {
    const typist = new Typist();
    await typist.ready();
    const log = new EventLog();

    // The reference goes first, while no IOManager exists whose thread could disturb it.
    const client = new ReferenceClient(KEYSYM, log);
    await client.ready();
    const referenceFigures = await measure(typist, log);
    await client.stop();

    const io = new IOManager();
    io.bind({ key: KEY_CODE }, (event) => log.add(event.pressed, process.hrtime.bigint()));
    io.lock();
    const moduleFigures = await measure(typist, log);
    io.unlock();
    io.unbind({ key: KEY_CODE });
    typist.stop();
    report({
        latency: { module: moduleFigures.latency, reference: referenceFigures.latency },
        burst: { module: moduleFigures.burst, reference: referenceFigures.burst },
    });
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
