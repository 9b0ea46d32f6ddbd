'use strict';

// A hostile user's ends of a locked session on the X11 desktops other than GNOME, counted rather
// than asserted: the application and its watcher killed together (kill -9, SIGTERM, the whole
// PID namespace), two applications killed together, kills at random instants of lock() and
// unlock(), then the next new IOManager() or the next login's autostart entry; and a record
// left on one desktop met by new IOManager() on another. Each run prints one JSON line with
// what did not come back; the last line sums them up.
//   bash scripts/isolated.sh node test/e2e/desktops/hostile-ends.js DESKTOP SCENARIO RUNS [OTHER]
// SCENARIO: kill9 | sigterm | namespace | login-kill9 | login-sigterm | login-namespace | two |
// random-lock | random-unlock | cross (OTHER: the desktop of the next login)

const fs = require('node:fs');
const path = require('node:path');

const { DESKTOPS, startDesktop } = require('../../../scripts/x-desktops');
const { startXSession } = require('../../../scripts/x-session');
const { startManager, watchersOn } = require('../helpers/gnome');
const { entryPath, records, recordFolder, runLoginEntry } = require('../helpers/login');
const { LineProcess, REPOSITORY } = require('../helpers/processes');
const { SNAPSHOTS, dconfSettings, diff, userSetUp } = require('../helpers/desktop-settings');

// Alt+Tab, Super alone, Ctrl+Alt+T, Super+D, Super+J, Super+A: each desktop's window switching
// and menu key, and a stock or custom shortcut of each that a binding frees.
const FIRST = ['9+164', '91'];
// What only a second application frees, so that each of the two keeps a record of its own.
const SECOND = ['84+162+164', '68+91', '74+91', '65+91'];
const BINDINGS = [...FIRST, ...SECOND];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const isAnswer = (line) => line === 'ok' || line.startsWith('error ');

function steps(child) {
    child.step = (command, timeoutMs = 20_000) => {
        const from = child.lines.length;
        child.send(command);
        return child.waitForLine(isAnswer, { from, timeoutMs });
    };
    return child;
}

function startInNamespace(display, desktop) {
    const child = steps(new LineProcess('unshare', ['--pid', '--fork', process.execPath,
        path.join(REPOSITORY, 'test/e2e/fixtures/gnome-steps.js')], { display, env: desktop.env, stdin: 'pipe' }));
    child.init = () => Number(fs.readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, 'utf8').trim());
    return child;
}

const killAll = (pids, signal) => pids.forEach((pid) => {
    try { process.kill(pid, signal); } catch { /* gone */ }
});

const ENDS = {
    kill9: { start: startManager, end: (child, watchers) => killAll([child.pid, ...watchers], 'SIGKILL') },
    sigterm: { start: startManager, end: (child, watchers) => killAll([...watchers, child.pid], 'SIGTERM') },
    namespace: { start: startInNamespace, end: (child) => killAll([child.init()], 'SIGKILL') },
};

async function waitWatchersGone(desktop, ms = 10_000) {
    const deadline = Date.now() + ms;
    while (watchersOn(desktop).length > 0) {
        if (Date.now() > deadline) return false;
        await sleep(50);
    }
    return true;
}

async function expectStep(child, command) {
    const answer = await child.step(command);
    if (answer !== 'ok') throw new Error(`${command}: ${answer}\n${child.lines.join('\n')}\n${child.stderr}`);
}

class Lane {
    constructor(name) { this.name = name; }

    async start(folder) {
        this.session = await startXSession();
        this.desktop = await startDesktop(this.name, this.session.display, { folder, holding: !folder });
        this.env = this.desktop.env;
        // A desktop that did not say it holds its shortcuts has read them well within this.
        await sleep(folder ? 3000 : 500);
    }

    async stop(keepFolder) {
        await this.desktop.stop({ keepFolder });
        await this.session.stop();
    }

    snapshot() { return SNAPSHOTS[this.name](this.env); }

    manager() { return steps(startManager(this.session.display, this.desktop)); }

    // A new IOManager() in a fresh process: its lines, and what is still lost after it.
    async repairByNew(before) {
        const next = this.manager();
        let lines;
        try {
            await expectStep(next, 'new');
            lines = next.lines.filter((line) => line.startsWith('SettingsRecord'));
        } finally {
            next.send('exit');
            await next.waitForExit().catch(() => {});
        }
        return { lines, ...(await this.settle(before)) };
    }

    // What differs from before, given the desktop a second to apply what was written.
    async settle(before) {
        let lost = diff(before, this.snapshot());
        for (let i = 0; i < 20 && lost.length; i += 1) {
            await sleep(100);
            lost = diff(before, this.snapshot());
        }
        // What the desktop should grab once its settings are back, and does not within 5 s. The
        // probe's own grab, taken while the desktop grabs its keys anew, would make the
        // desktop's fail: it asks only once the desktop has had time to take them.
        const notGrabbed = [];
        await sleep(2000);
        for (const combination of DESKTOPS[this.name].holds) {
            const deadline = Date.now() + 5000;
            let outcome;
            do {
                outcome = await this.desktop.grabOutcome(`lock+mod2+${combination}`).catch((e) => e.message);
                if (outcome === 'refused') break;
                await sleep(500);
            } while (Date.now() < deadline);
            if (outcome !== 'refused') notGrabbed.push(combination);
        }
        if (notGrabbed.length) lost.push(`not grabbed by ${this.name}: ${notGrabbed.join(' ')}`);
        return {
            lost,
            records: records(this.env).length,
            refused: fs.existsSync(recordFolder(this.env))
                ? fs.readdirSync(recordFolder(this.env)).filter((f) => f.endsWith('.refused')).length : 0,
            entry: fs.existsSync(entryPath(this.env)),
            // Settings the store now holds where it held none (a default written as a value).
            dconfWritten: ['mate', 'cinnamon', 'budgie'].includes(this.name)
                ? diff(this.dconfBefore ?? {}, dconfSettings(this.env)).length : undefined,
        };
    }
}

async function lockAndEnd(lane, end) {
    const child = end.start(lane.session.display, lane.desktop);
    steps(child);
    try {
        await expectStep(child, 'new');
        for (const binding of BINDINGS) await expectStep(child, `bind:${binding}`);
        await expectStep(child, 'lock');
        const recorded = records(lane.env).length;
        const entry = fs.existsSync(entryPath(lane.env));
        const watchers = watchersOn(lane.desktop);
        end.end(child, watchers);
        await child.waitForExit({ timeoutMs: 10_000 });
        const gone = await waitWatchersGone(lane.desktop);
        return { recorded, entryWhileLocked: entry, watchers: watchers.length, watchersGone: gone, lockLines: child.lines.filter((l) => !isAnswer(l)) };
    } finally {
        await child.stop();
    }
}

// One run of each scenario on a lane started on `name`: { lost, ... }.
const SCENARIOS = {};
for (const [endName, end] of Object.entries(ENDS)) {
    SCENARIOS[endName] = async (lane, before) => {
        const ended = await lockAndEnd(lane, end);
        const off = diff(before, lane.snapshot()).length;
        return { ...ended, offAfterKill: off, ...(await lane.repairByNew(before)) };
    };
    SCENARIOS[`login-${endName}`] = async (lane, before) => {
        const ended = await lockAndEnd(lane, end);
        const { folder } = lane.desktop;
        await lane.stop(true);
        await lane.start(folder);
        const off = diff(before, lane.snapshot()).length;
        let repair = { code: 'no entry', stdout: '', stderr: '' };
        if (fs.existsSync(entryPath(lane.env))) repair = await runLoginEntry(lane.env);
        return { ...ended, offAtLogin: off, entryCode: repair.code, entryOut: (repair.stdout + repair.stderr).trim().split('\n'),
            ...(await lane.settle(before)) };
    };
}

SCENARIOS.two = async (lane, before) => {
    const a = lane.manager();
    const b = lane.manager();
    try {
        await expectStep(a, 'new');
        for (const binding of FIRST) await expectStep(a, `bind:${binding}`);
        await expectStep(a, 'lock');
        await expectStep(b, 'new');
        for (const binding of SECOND) await expectStep(b, `bind:${binding}`);
        await expectStep(b, 'lock');
        const recorded = records(lane.env).length;
        const watchers = watchersOn(lane.desktop);
        killAll([a.pid, b.pid, ...watchers], 'SIGKILL');
        await a.waitForExit().catch(() => {});
        await b.waitForExit().catch(() => {});
        const gone = await waitWatchersGone(lane.desktop);
        return { recorded, watchers: watchers.length, watchersGone: gone, ...(await lane.repairByNew(before)) };
    } finally {
        await a.stop();
        await b.stop();
    }
};

// Kills the application and whatever watcher it has at that instant, at a random instant of a
// lock() (or of an unlock() after a lock), as measured by a first timed run of the lane.
function randomKill(operation) {
    return async (lane, before) => {
        const child = lane.manager();
        try {
            await expectStep(child, 'new');
            for (const binding of BINDINGS) await expectStep(child, `bind:${binding}`);
            if (operation === 'unlock') await expectStep(child, 'lock');
            lane.durations ??= [];
            const spanMs = lane.durations.length ? Math.max(...lane.durations) * 1.2 : 0;
            const delayMs = spanMs * Math.random();
            const started = Date.now();
            child.send(operation);
            await sleep(delayMs);
            const watchers = watchersOn(lane.desktop);
            killAll([child.pid, ...watchers], 'SIGKILL');
            const killedAt = Date.now() - started;
            const status = await child.waitForExit({ timeoutMs: 20_000 }).catch(() => 'timeout');
            const answered = child.lines.filter(isAnswer).length > BINDINGS.length + (operation === 'unlock' ? 2 : 1);
            const gone = await waitWatchersGone(lane.desktop);
            return { killedAt, spanMs: Math.round(spanMs), answered, status, watchersGone: gone, ...(await lane.repairByNew(before)) };
        } finally {
            await child.stop();
        }
    };
}

async function timeOperation(lane, operation) {
    const child = lane.manager();
    try {
        await expectStep(child, 'new');
        for (const binding of BINDINGS) await expectStep(child, `bind:${binding}`);
        if (operation === 'unlock') await expectStep(child, 'lock');
        const started = Date.now();
        await expectStep(child, operation);
        const took = Date.now() - started;
        if (operation === 'lock') await expectStep(child, 'unlock');
        return took;
    } finally {
        child.send('exit');
        await child.waitForExit().catch(() => {});
    }
}

// One application stopped (SIGSTOP) at a random instant of its lock(), holding the store's
// lock perhaps; a second one locks, unlocks and exits meanwhile; then the first is killed with
// its watcher. How long the second one's calls took, and what the next new IOManager() leaves.
SCENARIOS.stopped = async (lane, before) => {
    const a = lane.manager();
    const b = lane.manager();
    try {
        await expectStep(a, 'new');
        for (const binding of FIRST) await expectStep(a, `bind:${binding}`);
        await expectStep(b, 'new');
        for (const binding of SECOND) await expectStep(b, `bind:${binding}`);
        lane.durations ??= [await timeOperation(lane, 'lock')];
        a.send('lock');
        const delayMs = Math.random() * lane.durations[0] * 1.2;
        await sleep(delayMs);
        process.kill(a.pid, 'SIGSTOP');
        const watchersStopped = watchersOn(lane.desktop);
        watchersStopped.forEach((pid) => process.kill(pid, 'SIGSTOP'));
        const timed = {};
        for (const operation of ['lock', 'unlock']) {
            const started = Date.now();
            const answer = await b.step(operation, 30_000).catch((e) => `timeout ${e.message.slice(0, 80)}`);
            timed[operation] = { ms: Date.now() - started, answer };
        }
        const bLines = b.lines.filter((line) => !isAnswer(line) && !line.startsWith('event'));
        b.send('exit');
        await b.waitForExit({ timeoutMs: 30_000 }).catch(() => {});
        const watchers = [...new Set([...watchersStopped, ...watchersOn(lane.desktop)])];
        killAll([a.pid, ...watchers], 'SIGKILL');
        killAll([a.pid, ...watchers], 'SIGCONT');
        await a.waitForExit().catch(() => {});
        const gone = await waitWatchersGone(lane.desktop);
        return { delayMs: Math.round(delayMs), timed, bLines, watchersGone: gone, ...(await lane.repairByNew(before)) };
    } finally {
        await a.stop();
        await b.stop();
    }
};

SCENARIOS['random-lock'] = randomKill('lock');
SCENARIOS['random-unlock'] = randomKill('unlock');

async function main() {
    const [name, scenario, runsText, other] = process.argv.slice(2);
    const runs = Number(runsText) || 10;
    const lane = new Lane(name);
    await lane.start();
    userSetUp(name, lane.env);
    await sleep(1000);
    let before = lane.snapshot();
    lane.dconfBefore = dconfSettings(lane.env);
    const summary = { desktop: name, scenario, runs, lostRuns: 0, lostSettings: 0, failures: 0 };
    try {
        if (scenario.startsWith('random-')) {
            const operation = scenario.slice('random-'.length);
            lane.durations = [];
            for (let i = 0; i < 3; i += 1) lane.durations.push(await timeOperation(lane, operation));
            console.log(JSON.stringify({ durations: lane.durations }));
        }
        for (let run = 0; run < runs; run += 1) {
            let result;
            try {
                if (scenario === 'cross') {
                    result = await cross(lane, before, other);
                } else {
                    result = await SCENARIOS[scenario](lane, before, run + 1);
                }
            } catch (error) {
                result = { error: error.message.slice(0, 2000), lost: ['<run failed>'] };
                summary.failures += 1;
            }
            console.log(JSON.stringify({ run, ...result }));
            if (result.lost.length) {
                summary.lostRuns += 1;
                summary.lostSettings += result.lost.length;
            }
            // The next run starts from the user's values on a fresh home, whatever this one left.
            if (result.lost.length || result.records || result.error) {
                await lane.stop(false).catch(() => {});
                await lane.start();
                userSetUp(name, lane.env);
                await sleep(1000);
                before = lane.snapshot();
                lane.dconfBefore = dconfSettings(lane.env);
            }
        }
    } finally {
        await lane.stop(false).catch(() => {});
    }
    console.log(JSON.stringify({ summary }));
}

// Locked on this desktop and killed with its watcher; the user logs into `other` on the same
// home, where an application's new IOManager() meets the record; then back into this desktop.
async function cross(lane, before, other) {
    const ended = await lockAndEnd(lane, ENDS.kill9);
    const { folder } = lane.desktop;
    await lane.stop(true);
    const there = new Lane(other);
    await there.start(folder);
    const otherBefore = there.snapshot();
    const metThere = await there.repairByNew(otherBefore);
    await there.stop(true);
    await lane.start(folder);
    const offBack = diff(before, lane.snapshot()).length;
    const back = await lane.repairByNew(before);
    return { ...ended, metThere: { lines: metThere.lines, changedThere: metThere.lost, records: metThere.records,
        refused: metThere.refused }, offWhenBack: offBack, ...back };
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
