'use strict';

// The package's linux-arm64 binary in use: the tarball installed with npm, and a user's program
// run by an arm64 Node.js under qemu-user, with Debian's arm64 libraries as its root, against
// a private X server. (pack.test.js holds the binary itself to the same rules as the x64 one.)

const { after, before, describe, test } = require('node:test');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { REPOSITORY } = require('../e2e/helpers/processes');
const { ROUTES, installWith } = require('./routes');
const { PACKAGE, pack } = require('./tarball');
const { installTools } = require('./tools');
const { assertFixtureWorked, runFixture } = require('./user-program');

// What scripts/arm64-root.sh unpacked: glibc, libstdc++ and libX11 for arm64.
const ARM64_ROOT = path.join(REPOSITORY, 'build', 'arm64-root');
// Emulated, Node.js starts more than ten times slower than natively (a second where it takes
// 80 ms), and slower still on a loaded machine.
const EMULATED_TIMEOUT_MS = 60_000;

describe('the tarball installed with npm, used by an arm64 Node.js under qemu-user', () => {
    let root;
    let project;
    let node;

    before(async () => {
        root = fs.mkdtempSync(path.join(os.tmpdir(), `${PACKAGE}-arm64-`));
        const [tarball, tools] = await Promise.all([pack(path.join(root, 'pack')), installTools()]);
        const npm = ROUTES.find(({ name }) => name === 'npm');
        ({ project } = await installWith(npm, tools, tarball, path.join(root, 'npm')));
        node = tools.node20arm64;
    });

    after(() => {
        if (root) {
            fs.rmSync(root, { recursive: true, force: true });
        }
    });

    test("app.js locks, gets the typed key's press and release, and exits 0", async (t) => {
        const fixture = 'app.js';
        const result = await runFixture(t, {
            command: 'qemu-aarch64',
            args: ['-L', ARM64_ROOT, node],
            project,
            fixture,
            timeoutMs: EMULATED_TIMEOUT_MS,
        });
        assertFixtureWorked(fixture, result);
    });
});
