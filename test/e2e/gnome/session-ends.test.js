'use strict';

// Ends of a session that take the module's watcher with the application: both killed at once
// (kill -9, SIGTERM, a kill of the whole PID namespace). Nothing is left running to give the
// settings back; the record on disk is, and the next new IOManager() of the user, or the next
// login (a new X server and session bus on the same home, running the autostart entry), gives
// them back by the same rules. On real dconf with its own buses and a stand-in for the shell.
// SESSION_END_RUNS sets how many runs each case makes (3 by default).

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { startGnomeShell } = require('../../../scripts/gnome-shell');
const { startXSession } = require('../../../scripts/x-session');
const {
    USER_SETTINGS,
    applySettings,
    keybindingReadings,
    resetSettings,
    startManager,
    watchersOn,
} = require('../helpers/gnome');
const { entryPath, recordFolder, records, runLoginEntry } = require('../helpers/login');
const { LineProcess, REPOSITORY } = require('../helpers/processes');
const { eventually } = require('../helpers/waiting');

const RUNS = Number(process.env.SESSION_END_RUNS) || 3;
const SHELL = 'org.gnome.shell.keybindings';
const SUPER_A = 'bind:65+91'; // frees toggle-application-view
const CUSTOM = { ...USER_SETTINGS, [`${SHELL} toggle-application-view`]: "['<Super>F8', '<Super>a']" };
const isAnswer = (line) => line === 'ok' || line.startsWith('error ');

// The steps fixture in a PID namespace of its own, as a sandbox or a container runs it; its
// `init` is the first process of the namespace, whose end ends every process in it.
function startInNamespace(display, desktop) {
    const child = new LineProcess('unshare', ['--pid', '--fork', process.execPath,
        path.join(REPOSITORY, 'test/e2e/fixtures/gnome-steps.js')], {
        display, env: desktop.env, stdin: 'pipe',
    });
    child.step = (command) => {
        const from = child.lines.length;
        child.send(command);
        return child.waitForLine(isAnswer, { from });
    };
    child.init = () => Number(fs.readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, 'utf8').trim());
    return child;
}

const ENDS = [
    {
        name: 'kill -9 of both',
        start: startManager,
        end: (child, watchers) => [child.pid, ...watchers].forEach((pid) => process.kill(pid, 'SIGKILL')),
    },
    {
        name: 'SIGTERM to both, without a handler',
        start: startManager,
        end: (child, watchers) => [...watchers, child.pid].forEach((pid) => process.kill(pid, 'SIGTERM')),
    },
    {
        name: 'a kill of the whole PID namespace',
        start: startInNamespace,
        end: (child) => process.kill(child.init(), 'SIGKILL'),
    },
];

// Locks on the user's values (custom or stock), ends the application and its watcher by
// `end`, and checks that nothing gave the settings back: returns what the user had.
async function lockAndEnd(session, desktop, { start, end }, custom) {
    resetSettings(desktop);
    if (custom) applySettings(desktop.store, CUSTOM);
    const expected = keybindingReadings(desktop.store);
    const child = start(session.display, desktop);
    try {
        for (const command of ['new', SUPER_A, 'lock']) {
            assert.equal(await child.step(command), 'ok', command);
        }
        const [record] = records(desktop.env);
        assert.equal(record?.mode, 0o600, 'a record of the user\'s alone is there before the kill');
        assert.equal(fs.statSync(recordFolder(desktop.env)).mode & 0o777, 0o700);
        assert.ok(fs.existsSync(entryPath(desktop.env)), 'and so is the login entry');
        const watchers = watchersOn(desktop);
        assert.equal(watchers.length, 1);
        end(child, watchers);
        await child.waitForExit();
        await eventually(() => watchersOn(desktop).length, 0, 'the watcher is gone');
    } finally {
        await child.stop();
    }
    assert.notDeepEqual(keybindingReadings(desktop.store), expected, 'nothing gave them back');
    return expected;
}

function assertNothingLeft(env) {
    assert.deepEqual(records(env), [], 'the record is gone');
    assert.ok(!fs.existsSync(entryPath(env)), 'and so is the login entry');
}

describe('an application killed together with its watcher leaves its record', () => {
    let session;
    let desktop;
    let home;
    before(async () => {
        home = fs.mkdtempSync(path.join(os.tmpdir(), 'native-io-manager-session-ends-'));
        session = await startXSession();
        desktop = await startGnomeShell(session.display, { shell: false, home });
    });
    after(async () => {
        await desktop?.stop();
        await session?.stop();
        fs.rmSync(home, { recursive: true, force: true });
    });

    for (const ending of ENDS) {
        test(`${ending.name}: the next new IOManager() gives everything back (${RUNS} runs)`, async () => {
            for (let run = 0; run < RUNS; run += 1) {
                const expected = await lockAndEnd(session, desktop, ending, run % 2 === 0);
                const next = startManager(session.display, desktop);
                try {
                    assert.equal(await next.step('new'), 'ok');
                    assert.ok(next.lines.some((line) => line.startsWith('SettingsRecord => Gave back')),
                        next.lines.join(' | '));
                    assert.deepEqual(keybindingReadings(desktop.store), expected, `run ${run}`);
                    assertNothingLeft(desktop.env);
                } finally {
                    next.send('exit');
                    await next.waitForExit();
                }
            }
        });
    }

    // The session ends too (its bus, dconf's service and X); the user logs in again to the same
    // home, and the session manager runs the autostart entry before any application.
    for (const ending of ENDS) {
        test(`${ending.name}: the next login gives everything back (${RUNS} runs)`, async () => {
            for (let run = 0; run < RUNS; run += 1) {
                const expected = await lockAndEnd(session, desktop, ending, run % 2 === 0);
                await desktop.stop();
                await session.stop();
                session = await startXSession();
                desktop = await startGnomeShell(session.display, { shell: false, home });
                assert.notDeepEqual(keybindingReadings(desktop.store), expected, 'still off at login');
                const repair = await runLoginEntry(desktop.env);
                assert.equal(repair.code, 0, repair.stderr);
                assert.match(repair.stdout, /SettingsRecord => Gave back/);
                assert.deepEqual(keybindingReadings(desktop.store), expected, `run ${run}`);
                assertNothingLeft(desktop.env);
            }
        });
    }

    // A record spoilt on disk (a disk that lost its end, a stray write, another program's
    // file) gives nothing back and changes nothing: it is set aside with a line.
    const SPOILT = [
        { name: 'cut short', spoil: (text) => text.subarray(0, Math.floor(text.length / 2)) },
        { name: 'one byte changed', spoil: (text) => { const copy = Buffer.from(text); copy[copy.length / 2] ^= 1; return copy; } },
        { name: 'empty', spoil: () => Buffer.alloc(0) },
        { name: 'something else', spoil: () => Buffer.from('[Desktop Entry]\nName=not a record\n') },
    ];
    for (const { name, spoil } of SPOILT) {
        test(`a record ${name} is refused with a line and never written from`, async () => {
            await lockAndEnd(session, desktop, ENDS[0], true);
            const [{ name: file }] = records(desktop.env);
            const recordPath = path.join(recordFolder(desktop.env), file);
            fs.writeFileSync(recordPath, spoil(fs.readFileSync(recordPath)));
            const before = keybindingReadings(desktop.store);
            const next = startManager(session.display, desktop);
            try {
                assert.equal(await next.step('new'), 'ok');
                const refused = next.lines.filter((line) => line.startsWith('SettingsRecord => Refused the record'));
                assert.equal(refused.length, 1, next.lines.join(' | '));
                assert.ok(refused[0].includes(recordPath), refused[0]);
                assert.deepEqual(keybindingReadings(desktop.store), before, 'nothing written');
                assertNothingLeft(desktop.env);
                assert.ok(fs.existsSync(recordPath.replace(/\.record$/, '.refused')), 'kept aside');
                // Refused once: the next object finds nothing to say.
                assert.equal(await next.step('b.new'), 'ok');
                assert.equal(next.lines.filter((line) => line.startsWith('SettingsRecord')).length, 1);
            } finally {
                next.send('exit');
                await next.waitForExit();
            }
        });
    }
});
