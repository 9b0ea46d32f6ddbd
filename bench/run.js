'use strict';

// Measures the module against a private Xvfb and prints a table of the figures; the same
// figures go to the JSON file named at the end. Usage: npm run bench [-- output.json]

const { execFileSync, fork } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startGnomeShell } = require('../scripts/gnome-shell');
const { startXSession } = require('../scripts/x-session');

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

function table(results) {
    const rows = [];
    const { latency, burst, idle, lockUnlock, bindUnbind, memory } = results;
    rows.push(['latency, key injected -> callback',
        `median ${f(latency.medianMs)} ms, p95 ${f(latency.p95Ms)} ms, p99 ${f(latency.p99Ms)} ms, ` +
        `max ${f(latency.maxMs)} ms (${latency.presses} presses)`,
        'median <= 5.5 ms, p99 <= 11 ms']);
    rows.push([`burst of ${burst.sent} presses/releases`,
        `${burst.delivered} delivered, ${burst.lost} lost (${burst.order}); last after ` +
        `${f(burst.lastAfterMs, 0)} ms`, '0 lost']);
    rows.push([`idle CPU, locked, 10 bindings (${idle.seconds} s)`,
        `${f(idle.cpuPercentOfCore, 3)} % of a core`, '<= 0.6 %']);
    for (const row of lockUnlock) {
        rows.push([`lock() / unlock(), ${row.bindings} bindings`,
            `${f(row.lockMs, 3)} ms / ${f(row.unlockMs, 3)} ms (back to back: ${f(row.serverPairMs, 1)} ms a pair)`,
            row.bindings === 1000 ? '<= 5 ms' : '']);
    }
    for (const row of bindUnbind) {
        rows.push([`bind() / unbind() at ${row.existing} bindings, ${row.locked ? 'locked' : 'unlocked'}`,
            `${f(row.bindUs, 1)} us / ${f(row.unbindUs, 1)} us`, '<= 20 us']);
    }
    rows.push(['RSS growth for 1000 bindings (again, once unbound)',
        `${f(memory.firstBindingsKb, 0)} KiB (${f(memory.againBindingsKb, 0)} KiB)`, '<= 1 MB']);
    rows.push(['RSS after 50 IOManager objects collected (50 more)',
        `+${f(memory.firstObjectsMb)} MiB (+${f(memory.againObjectsMb)} MiB)`, '+-2 MB']);
    rows.push(['new IOManager(), plain X display', `${f(results.constructionMs, 3)} ms`, '']);
    if (results.gnome) {
        const { plain, colliding, listMs, setMs, pgrepMs } = results.gnome;
        rows.push(['new IOManager(), GNOME Shell, dconf', `${f(plain.constructionMs, 1)} ms`,
            '<= 100 ms']);
        rows.push(['lock() / unlock(), GNOME, 10 bindings',
            `${f(plain.lockMs, 1)} ms / ${f(plain.unlockMs, 1)} ms`, '<= 100 ms']);
        rows.push(['lock() / unlock(), GNOME, 3 of 10 on its shortcuts',
            `${f(colliding.lockMs, 1)} ms / ${f(colliding.unlockMs, 1)} ms`, '']);
        rows.push(['one gsettings list / set / pgrep run',
            `${f(listMs, 1)} ms / ${f(setMs, 1)} ms / ${f(pgrepMs, 1)} ms`, '']);
    }
    const widths = [0, 1, 2].map((i) => Math.max(...rows.map((row) => row[i].length), 6));
    const line = (cells) => `| ${cells.map((cell, i) => cell.padEnd(widths[i])).join(' | ')} |`;
    return [line(['figure', 'measured', 'target']), line(widths.map((w) => '-'.repeat(w))),
        ...rows.map(line)].join('\n');
}

async function main() {
    execFileSync('bash', [path.join(REPOSITORY, 'scripts/build-test-tree.sh')], { stdio: 'ignore' });
    const session = await startXSession();
    try {
        const env = { DISPLAY: session.display };
        const results = {
            machine: `${os.cpus()[0].model}, ${os.cpus().length} cores, Node ${process.version}`,
            ...(await runWorkload('latency', env)),
            ...(await runWorkload('idle', env)),
            ...(await runWorkload('operations', env)),
            ...(await runWorkload('memory', env)),
        };
        const desktop = await startGnomeShell(session.display);
        try {
            Object.assign(results, await runWorkload('gnome', { ...desktop.env, ...env }));
        } finally {
            await desktop.stop();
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

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
