'use strict';

// The package as its users get it: packed from this tree, installed from the tarball into an
// empty project on a PATH without a compiler or build tool, then used against a private X
// server.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');

const { REPOSITORY } = require('../e2e/helpers/processes');
const { assertNodeApiSurface, assertRuntimeLinkage } = require('./helpers/prebuilt-checks');
const { PACKAGE, installTarball, pack } = require('./helpers/tarball');
const { assertGrabbedKeyDelivered, placeUserProgram } = require('./helpers/user-program');

const run = promisify(execFile);

// Besides these, the tarball holds src/ whole and the prebuilt binaries.
const TOP_LEVEL_FILES = [
    'CMakeLists.txt',
    'LICENSE',
    'README.md',
    'index.d.ts',
    'index.js',
    'package.json',
];
// One binary for each platform the package carries, cross-built where it is not this one.
const PREBUILT_BINARIES = [
    'prebuilds/linux-arm64/native-io-manager.napi.glibc.node',
    'prebuilds/linux-x64/native-io-manager.napi.glibc.node',
];

async function tarballFiles(tarball) {
    const { stdout } = await run('tar', ['-tzf', tarball]);
    return stdout
        .split('\n')
        .filter((entry) => entry && !entry.endsWith('/'))
        .map((entry) => entry.replace(/^package\//, ''));
}

function filesUnder(directory) {
    return fs
        .readdirSync(path.join(REPOSITORY, directory), { recursive: true, withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name))
        .map((file) => path.relative(REPOSITORY, file));
}

describe('the packed package', () => {
    let root;
    let tarball;
    let files;
    let installed;
    let installMs;
    // The binary that the installed package's loader picks.
    let binary;
    let program;

    before(async () => {
        root = fs.mkdtempSync(path.join(os.tmpdir(), `${PACKAGE}-package-`));
        tarball = await pack(path.join(root, 'pack'));
        files = await tarballFiles(tarball);
        let project;
        ({ project, installed, installMs } = await installTarball(root, tarball));
        binary = require(path.join(project, 'node_modules', 'node-gyp-build')).resolve(installed);
        program = placeUserProgram(project);
    });

    after(() => {
        if (root) {
            fs.rmSync(root, { recursive: true, force: true });
        }
    });

    test('holds the prebuilt binaries, the loader, its types, the sources to build from, the README and the licence, and nothing else', (t) => {
        assert.deepEqual(
            files.sort(),
            [...TOP_LEVEL_FILES, ...filesUnder('src'), ...PREBUILT_BINARIES].sort(),
        );
        t.diagnostic(
            `tarball ${fs.statSync(tarball).size} bytes, installed without a compiler in ` +
                `${Math.round(installMs)} ms`,
        );
    });

    test('installs without a compiler, loads its prebuilt binary and delivers a grabbed key', async (t) => {
        // The install script built nothing, so the loader found the binary of the tarball.
        assert.equal(fs.existsSync(path.join(installed, 'build')), false);
        assert.ok(files.includes(path.relative(installed, binary)), `loads ${binary}`);

        await assertGrabbedKeyDelivered(t, process.execPath, [program]);
    });

    test('links only libX11 and the C and C++ runtimes, at symbol versions of glibc 2.32 and GCC 11, stripped', async () => {
        await assertRuntimeLinkage(binary);
    });

    test('exports only the Node-API entry points and calls only functions of Node-API 8', async () => {
        await assertNodeApiSurface(binary);
    });
});
