'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startFixture, startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

const EXITED_NORMALLY = { code: 0, signal: null };

function startLockedManager(t, descriptors) {
    const child = startFixture('locked-manager.js', [JSON.stringify(descriptors)], {
        display: x.display,
    });
    t.after(() => child.stop());
    return child;
}

describe('keys that no key of the keyboard produces', () => {
    // Clear, Select and Execute have no key on Xvfb's default keyboard map; 16 and 93 are not in
    // the key table at all. A grab of X key code 0 would take every key of the keyboard.
    const keys = [
        { code: 12, name: 'Clear' },
        { code: 41, name: 'Select' },
        { code: 43, name: 'Execute' },
        { code: 16, name: 'generic Shift, outside the key table' },
        { code: 93, name: 'context menu, outside the key table' },
    ];
    for (const { code, name } of keys) {
        test(`key ${code} (${name}) is skipped with a diagnostic line and grabs no other key`, async (t) => {
            const child = startLockedManager(t, [{ key: code }, { key: 65 }]);
            await child.waitForLine('locked');
            const namesKey = (line) =>
                line.startsWith('[KeyboardApi] ') && new RegExp(`\\b${code}\\b`).test(line);
            assert.equal(child.lines.filter(namesKey).length, 1, `no line for the grab of ${code}`);

            const mark = x.mark();
            await x.keys.tap('a', 'b');
            await child.waitForLine('event {"code":65,"pressed":false}');
            assert.deepEqual(await x.keysReceivedSince(mark), ['b']);

            child.send('quit');
            assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
            assert.equal(
                child.lines.filter(namesKey).length,
                2,
                `no line for the ungrab of ${code}`,
            );
        });
    }
});

describe('another client holding the same key', () => {
    test('the refused grab is reported by the X error handler and the other keys still work', async (t) => {
        const grabber = startTool('x-key-grabber', ['a'], { display: x.display });
        t.after(() => grabber.stop());
        await grabber.waitForLine('grabbed');

        const child = startLockedManager(t, [{ key: 65 }, { key: 66 }]);
        const errorLine =
            `SystemApi => XErrorHandler caught error on display '${x.display}', ` +
            'error: BadAccess (attempt to access private resource denied)';
        await child.waitForLine(errorLine);
        assert.ok(child.lines.includes('[KeyboardApi] Locked'), 'lock went on');

        await x.keys.tap('a', 'b');
        await child.waitForLine('event {"code":66,"pressed":false}');
        await grabber.waitForLine('release a');

        child.send('quit');
        assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
        assert.equal(child.lines.filter((line) => line === errorLine).length, 1);
        assert.ok(!child.lines.some((line) => line.includes('"code":65')), 'A reached the module');
    });
});
