'use strict';

// Measures the module against a private Xvfb and prints a table of the figures; the same
// figures go to the JSON file named at the end. Usage: npm run bench [-- output.json]
//
// It starts its own desktops, whose settings its locks switch off: so it runs itself under
// scripts/isolated.sh (its own PID namespace, HOME, XDG folders and session bus), where the
// desktop of whoever runs it is out of its sight and its settings out of its reach.

const { execFileSync, fork, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startGnomeShell } = require('../scripts/gnome-shell');
const { startKwinSession } = require('../scripts/kwin-session');
const { startDesktop } = require('../scripts/x-desktops');
const { startXSession } = require('../scripts/x-session');

// The other desktops whose settings a lock switches off, with the names their rows print.
const OTHER_DESKTOPS = {
    cinnamon: 'Cinnamon', mate: 'MATE', xfce: 'Xfce', kde: 'KDE', budgie: 'Budgie', openbox: 'Openbox',
    lxqt: 'LXQt',
};

const REPOSITORY = path.resolve(__dirname, '..');
const OUTPUT = path.resolve(process.argv[2] || path.join(REPOSITORY, 'build/bench-results.json'));

function runWorkload(name, env = {}) {
    return new Promise((resolve, reject) => {
        const child = fork(path.join(__dirname, 'workloads', `${name}.js`), [], {
            env: { ...process.env, ...env },
            execArgv: ['--expose-gc'],
            stdio: ['ignore', 'ignore', 'inherit', 'ipc'], // the module's own lines are noise here
        });
        let figures = null;
        child.on('message', (message) => {
            figures = message;
        });
        child.on('exit', (code, signal) => {
            if (figures) resolve(figures);
            else reject(new Error(`workload ${name} ended with ${signal ?? code} and no figures`));
        });
    });
}

const f = (value, digits = 2) => (value === null ? '-' : value.toFixed(digits));
const signed = (value) => `${value >= 0 ? '+' : ''}${f(value)}`;
const ratio = (a, b) => (a === null || b === null ? null : a / b);

// Targets are printed with their verdict and never fail the run: a figure is information.
const verdict = (met) => (met ? 'met' : 'missed');

function latencyText(latency) {
    return `median ${f(latency.medianMs)} ms, p95 ${f(latency.p95Ms)} ms, p99 ${f(latency.p99Ms)} ms, ` +
        `max ${f(latency.maxMs)} ms (${latency.presses} presses, ${latency.lost} events lost)`;
}

function burstText(burst) {
    return `${burst.delivered} delivered, ${burst.lost} lost (${burst.order}); last ` +
        `${f(burst.lastAfterMs, 1)} ms after the last was sent`;
}

function idleText(figures) {
    const [busiest] = figures.threadsAwake;
    const who = busiest ? ` (${figures.threadsAwake.length} threads woke, the busiest ` +
        `${f(busiest.wakeUpsPerSecond, 1)}/s)` : '';
    return `${f(figures.wakeUpsPerSecond, 1)} wake-ups/s, ${f(figures.cpuPercentOfCore, 3)} % of a core${who}`;
}

function table(results) {
    const rows = [];
    const { latency, burst, idle, lockUnlock, bindUnbind, memory } = results;
    const ours = latency.module;
    const reference = latency.reference;
    rows.push(['latency, key injected -> callback', latencyText(ours),
        'median <= reference + 0.5 ms, p99 <= 2 ms, none lost',
        verdict(ours.medianMs <= reference.medianMs + 0.5 && ours.p99Ms <= 2 && ours.lost === 0)]);
    rows.push(['latency, reference client (blocks on X)', latencyText(reference), '']);
    rows.push(['latency, module / reference',
        `median ${f(ratio(ours.medianMs, reference.medianMs), 1)}x, ` +
        `p99 ${f(ratio(ours.p99Ms, reference.p99Ms), 1)}x`, '']);
    rows.push([`burst of ${burst.module.sent} presses/releases`, burstText(burst.module),
        'all, in order, last <= 250 ms',
        verdict(burst.module.lost === 0 && burst.module.inOrder && burst.module.lastAfterMs <= 250)]);
    rows.push(['burst, reference client', burstText(burst.reference), '']);
    rows.push([`idle (${idle.seconds} s), Node.js and the module, no IOManager`,
        idleText(idle.floor), '']);
    rows.push([`idle, 1 locked with ${idle.bindingsEach} bindings + 1 unlocked`,
        idleText(idle.oneLockedOneUnlocked), '<= 2 wake-ups/s, <= 0.05 %',
        verdict(idle.oneLockedOneUnlocked.wakeUpsPerSecond <= 2 &&
            idle.oneLockedOneUnlocked.cpuPercentOfCore <= 0.05)]);
    rows.push([`idle, 20 locked with ${idle.bindingsEach} bindings each`,
        idleText(idle.twentyLocked), '<= 0.5 %', verdict(idle.twentyLocked.cpuPercentOfCore <= 0.5)]);
    for (const row of lockUnlock) {
        rows.push([`lock() / unlock(), ${row.bindings} bindings`,
            `${f(row.lockMs, 3)} ms / ${f(row.unlockMs, 3)} ms (back to back: ${f(row.serverPairMs, 1)} ms a pair)`,
            '']);
    }
    for (const row of bindUnbind) {
        rows.push([`bind() / unbind() at ${row.existing} bindings, ${row.locked ? 'locked' : 'unlocked'}`,
            `${f(row.bindUs, 1)} us / ${f(row.unbindUs, 1)} us`, '<= 20 us',
            verdict(Math.max(row.bindUs, row.unbindUs) <= 20)]);
    }
    rows.push(['RSS growth for 1000 bindings (again, once unbound)',
        `${f(memory.firstBindingsKb, 0)} KiB (${f(memory.againBindingsKb, 0)} KiB)`, '<= 1 MB',
        verdict(Math.max(memory.firstBindingsKb, memory.againBindingsKb) <= 1024)]);
    rows.push(['RSS after 50 IOManager objects collected (50 more)',
        `${signed(memory.firstObjectsMb)} MiB (${signed(memory.againObjectsMb)} MiB)`, '+-2 MB',
        verdict(Math.max(Math.abs(memory.firstObjectsMb), Math.abs(memory.againObjectsMb)) <= 2)]);
    rows.push(['new IOManager(), plain X display', `${f(results.constructionMs, 3)} ms`, '']);
    const { few, many, perThousandMs } = results.detection;
    rows.push([`new IOManager() at ${few.processes} / ${many.processes} processes`,
        `${f(few.constructionMs, 3)} ms / ${f(many.constructionMs, 3)} ms (detection: ` +
        `${f(perThousandMs, 2)} ms per 1000 processes)`, '<= 5 ms per 1000',
        verdict(perThousandMs <= 5)]);
    rows.push([`${results.collection.objects} locked IOManager objects collected`,
        `${f(results.collection.ms, 1)} ms until their engine threads ended`, '']);
    if (results.gnome) {
        const { plain, colliding, listMs, setMs, pgrepMs, guardian } = results.gnome;
        rows.push(['new IOManager(), GNOME Shell, dconf', `${f(plain.constructionMs, 1)} ms`,
            '<= 100 ms']);
        rows.push(['lock() / unlock(), GNOME, 10 bindings',
            `${f(plain.lockMs, 1)} ms / ${f(plain.unlockMs, 1)} ms`, '<= 100 ms']);
        rows.push(['lock() / unlock(), GNOME, 3 of 10 on its shortcuts',
            `${f(colliding.lockMs, 1)} ms / ${f(colliding.unlockMs, 1)} ms`, '']);
        rows.push([`lock(), GNOME, one binding that frees ${guardian.freed} settings`,
            `${f(guardian.lockMs, 1)} ms`, '']);
        rows.push([`watcher's restore of those ${guardian.freed}, from SIGKILL to its end`,
            `${f(guardian.restoreMs, 1)} ms`, '<= 1000 ms', verdict(guardian.restoreMs <= 1000)]);
        rows.push(['one gsettings list / set / pgrep run',
            `${f(listMs, 1)} ms / ${f(setMs, 1)} ms / ${f(pgrepMs, 1)} ms`, '']);
    }
    for (const [name, title] of Object.entries(OTHER_DESKTOPS)) {
        if (!results[name]) continue;
        const { plain, colliding } = results[name];
        rows.push([`lock() / unlock(), ${title}, 10 bindings`,
            `${f(plain.lockMs, 1)} ms / ${f(plain.unlockMs, 1)} ms`, '<= 50 ms',
            verdict(Math.max(plain.lockMs, plain.unlockMs) <= 50)]);
        rows.push([`lock() / unlock(), ${title}, 3 of 10 on its shortcuts`,
            `${f(colliding.lockMs, 1)} ms / ${f(colliding.unlockMs, 1)} ms`, '<= 50 ms',
            verdict(Math.max(colliding.lockMs, colliding.unlockMs) <= 50)]);
        if (results[name].xfconfQueryMs !== undefined) {
            rows.push(['one xfconf-query run listing the channel',
                `${f(results[name].xfconfQueryMs, 1)} ms`, '']);
        }
    }
    if (results.portal) {
        const { latency: portal, idle: portalIdle } = results.portal;
        rows.push(['portal engine under KWin: key injected -> callback', latencyText(portal.module),
            'median <= reference + 0.5 ms, none lost',
            verdict(portal.module.medianMs <= portal.reference.medianMs + 0.5 &&
                portal.module.lost === 0)]);
        rows.push(['portal, reference client (hears the same signals)',
            latencyText(portal.reference), '']);
        rows.push([`portal idle (${portalIdle.seconds} s), 1 locked with 10 bindings`,
            idleText(portalIdle), '<= 2 wake-ups/s', verdict(portalIdle.wakeUpsPerSecond <= 2)]);
    }
    const header = ['figure', 'measured', 'target', 'verdict'];
    const cell = (row, i) => row[i] ?? '';
    const widths = header.map((name, i) => Math.max(name.length, ...rows.map((row) => cell(row, i).length)));
    const line = (row) => `| ${header.map((_, i) => cell(row, i).padEnd(widths[i])).join(' | ')} |`;
    return [line(header), line(widths.map((w) => '-'.repeat(w))), ...rows.map(line)].join('\n');
}

async function main() {
    execFileSync('bash', [path.join(REPOSITORY, 'scripts/build-test-tree.sh')], { stdio: 'ignore' });
    const session = await startXSession();
    try {
        const env = { DISPLAY: session.display };
        const results = {
            // Other work on the machine shows in the latencies, the reference's too.
            machine: `${os.cpus()[0].model}, ${os.cpus().length} cores, Node ${process.version}, ` +
                `load ${os.loadavg()[0].toFixed(1)}`,
            ...(await runWorkload('latency', env)),
            ...(await runWorkload('idle', env)),
            ...(await runWorkload('operations', env)),
            ...(await runWorkload('memory', env)),
            ...(await runWorkload('detection', env)),
        };
        const desktop = await startGnomeShell(session.display);
        try {
            Object.assign(results, await runWorkload('gnome', { ...desktop.env, ...env }));
        } finally {
            await desktop.stop();
        }
        for (const name of Object.keys(OTHER_DESKTOPS)) {
            const other = await startDesktop(name, session.display);
            try {
                Object.assign(results, await runWorkload('desktops', { ...other.env, ...env, BENCH_DESKTOP: name }));
            } finally {
                await other.stop();
            }
        }
        const kwin = await startKwinSession();
        try {
            Object.assign(results, await runWorkload('portal', kwin.env));
        } finally {
            await kwin.stop();
        }
        console.log(table(results));
        console.log(`\nmachine: ${results.machine}`);
        fs.mkdirSync(path.dirname(OUTPUT), { recursive: true });
        fs.writeFileSync(OUTPUT, `${JSON.stringify(results, null, 2)}\n`);
        console.log(`figures written to ${OUTPUT}`);
    } finally {
        await session.stop();
    }
}

if (process.env.NATIVE_IO_MANAGER_ISOLATED === '1') {
    main().catch((error) => {
        console.error(error);
        process.exitCode = 1;
    });
} else {
    const isolated = spawnSync('bash', [path.join(REPOSITORY, 'scripts/isolated.sh'), process.execPath,
        __filename, OUTPUT], { stdio: 'inherit' });
    process.exitCode = isolated.status ?? 1;
}
