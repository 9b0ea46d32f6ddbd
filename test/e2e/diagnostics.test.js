'use strict';

// setDiagnostics: the module's lines go to standard output by default, to a function, to a
// stream, nowhere, or back to standard output.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startFixture } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession({ recorder: false });

const SKIPPED = '[KeyboardApi] Skipped grab of key 12: no key of the keyboard produces it';
const LINES = [
    'DesktopShortcutManagerFactory => Created dummy shortcut manager',
    SKIPPED,
    '[KeyboardApi] Locked',
    '[KeyboardApi] Unlocked',
];
const UNTAKEN = `untaken ${JSON.stringify([{ key: 12, modifierKeys: [], reason: 'no-key', message: SKIPPED }])}`;

async function run(target) {
    const child = startFixture('diagnostics.js', [target], { display: x.display });
    await child.waitForLine('done');
    await child.waitForExit();
    return child;
}

describe('where the diagnostic lines go', () => {
    const cases = [
        { target: 'default', stdout: [...LINES, UNTAKEN, 'done'], stderr: '' },
        { target: 'restored', stdout: [...LINES, UNTAKEN, 'done'], stderr: '' },
        { target: 'function', stdout: [UNTAKEN, ...LINES.map((line) => `got ${line}`), 'done'], stderr: '' },
        { target: 'stream', stdout: [UNTAKEN, 'done'], stderr: LINES.map((line) => `${line}\n`).join('') },
        { target: 'null', stdout: [UNTAKEN, 'done'], stderr: '' },
    ];
    for (const { target, stdout, stderr } of cases) {
        test(`with the target ${target}`, async () => {
            const child = await run(target);
            assert.deepEqual(child.lines, stdout);
            assert.equal(child.stderr, stderr);
        });
    }
});
