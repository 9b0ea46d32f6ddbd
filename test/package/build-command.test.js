'use strict';

// The loader's "no binary fits" error suggests a command to paste into a shell. It must run as
// written wherever the package lies: here in a folder whose name holds an apostrophe, a blank
// and a command substitution.

const { after, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { REPOSITORY } = require('../e2e/helpers/processes');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'build-command-'));
after(() => fs.rmSync(root, { recursive: true, force: true }));

// An apostrophe alone, and a name made to end the quotes and run a command of its own.
const FOLDERS = [`it's a "package"`, `a'$(touch substituted)'b`];

test('the suggested build command runs in the package folder, whatever its name', () => {
    // An npm that tells where it ran and with what.
    const tools = path.join(root, 'tools');
    fs.mkdirSync(tools);
    fs.writeFileSync(path.join(tools, 'npm'), '#!/bin/sh\necho "$PWD $*"\n', { mode: 0o755 });
    const marker = path.join(root, 'substituted');
    for (const name of FOLDERS) {
        const folder = path.join(root, name);
        fs.mkdirSync(folder);
        // The loader and its manifest (a loader without its package.json is a bundled copy),
        // with no binary beside them.
        fs.copyFileSync(path.join(REPOSITORY, 'index.js'), path.join(folder, 'index.js'));
        fs.copyFileSync(path.join(REPOSITORY, 'package.json'), path.join(folder, 'package.json'));
        const refused = (() => {
            try {
                execFileSync(process.execPath, ['-e', `require(${JSON.stringify(folder)})`], {
                    stdio: 'pipe',
                });
            } catch (error) {
                return error.stderr.toString();
            }
            return assert.fail('the loader found a binary');
        })();
        const [, command] = refused.match(/build one from its sources with: (.+)$/m) ?? [];
        assert.ok(command, refused);
        const ran = execFileSync('sh', ['-c', command], {
            cwd: root,
            env: { ...process.env, PATH: `${tools}:${process.env.PATH}` },
            encoding: 'utf8',
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        assert.equal(ran, `${folder} install --ignore-scripts\n${folder} run compile\n`, name);
        assert.equal(fs.existsSync(marker), false, `${name} ran a command of its own`);
    }
});
