'use strict';

// The menu applet's settings files of a real Cinnamon as users' machines hold them: files of
// menus Cinnamon no longer runs beside the live one, and a Cinnamon that goes away while locked.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { useDesktop } = require('../helpers/desktops');
const { startFixture } = require('../helpers/processes');
const { eventually } = require('../helpers/waiting');

const SUPER = 91;
const UUID = 'menu@cinnamon.org';

const keybindingIn = (file) => JSON.parse(fs.readFileSync(file, 'utf8'))['overlay-key'].value;

describe('cinnamon, the menu applet\'s files', () => {
    const context = useDesktop('cinnamon');
    const folders = () => [
        path.join(context.desktop.env.XDG_CONFIG_HOME, 'cinnamon', 'spices', UUID),
        path.join(context.desktop.env.HOME, '.cinnamon', 'configs', UUID),
    ];
    const liveFile = () => path.join(folders()[0], '0.json');
    const lock = (args = []) => startFixture('locked-manager.js',
        [JSON.stringify([{ key: SUPER, modifierKeys: [] }]), ...args],
        { display: context.session.display, env: context.desktop.env });

    // Cinnamon deletes a menu's file when the user takes the menu off the panel, but not when
    // the panel's applets change otherwise, and files of an older Cinnamon stay in
    // ~/.cinnamon/configs: it runs the instances enabled-applets names, and has no other to be told about.
    test('files of menus Cinnamon does not run are left alone, and lock() takes the live menu\'s Super', async (t) => {
        const stale = folders().map((folder, i) => path.join(folder, `${90 + i}.json`));
        fs.mkdirSync(folders()[1], { recursive: true });
        for (const file of stale) fs.copyFileSync(liveFile(), file);
        t.after(() => stale.forEach((file) => fs.rmSync(file)));
        const staleText = stale.map((file) => fs.readFileSync(file, 'utf8'));

        const child = lock(['--then-type', '["super"]']);
        t.after(() => child.stop());
        await child.waitForLine('locked');
        await child.waitForLine(`event {"code":${SUPER},"pressed":false}`);
        assert.equal(keybindingIn(liveFile()), '::');
        assert.deepEqual(stale.map((file) => fs.readFileSync(file, 'utf8')), staleText);
        child.send('quit');
        await child.waitForLine('done');
        assert.equal(keybindingIn(liveFile()), 'Super_L::Super_R');
        assert.ok(!child.lines.some((line) => line.includes('[IOManager] Failed')), child.lines.join('\n'));
    });

    // Last: Cinnamon is gone after it. It reads the file when it starts again, so the file back
    // is all there is to give back.
    test('Cinnamon ended while locked, unlock() gives the menu its Super back in the file and succeeds', async (t) => {
        const child = lock();
        t.after(() => child.stop());
        await child.waitForLine('locked');
        assert.equal(keybindingIn(liveFile()), '::');
        process.kill(context.desktop.pids.cinnamon, 'SIGKILL');
        await eventually(() => context.desktop.running(), false, 'Cinnamon ended');
        child.send('quit');
        await child.waitForLine('done');
        assert.equal(keybindingIn(liveFile()), 'Super_L::Super_R');
        assert.ok(!child.lines.some((line) => line.includes('[IOManager] Failed')), child.lines.join('\n'));
    });
});
