'use strict';

// What the packed tarball holds: the files, and for x64 and arm64 a prebuilt binary that any
// glibc Linux with X11 and any runtime with Node-API 8 can load. (matrix.test.js installs and
// uses the one of this machine, arm64.test.js the other.)

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { REPOSITORY } = require('../e2e/helpers/processes');
const { assertNodeApiSurface, assertRuntimeLinkage, elfMachine } = require('./prebuilt-checks');
const { PACKAGE, pack, tarballFiles, unpack } = require('./tarball');

// Besides these, the tarball holds src/ whole and the prebuilt binaries.
const TOP_LEVEL_FILES = [
    'CMakeLists.txt',
    'LICENSE',
    'README.md',
    'index.d.ts',
    'index.js',
    'index.mjs',
    'package.json',
];
// The binaries the tarball carries, one for each platform, with the ELF machine each is built
// for: x64's built on the x64 build machine, arm64's cross-built there (scripts/prebuild.sh).
const PREBUILT = [
    { tuple: 'linux-x64', machine: 'Advanced Micro Devices X86-64' },
    { tuple: 'linux-arm64', machine: 'AArch64' },
];
// The scripts a package manager runs when it installs a package, and the file that makes npm
// and pnpm run node-gyp without one.
const INSTALL_SCRIPTS = ['preinstall', 'install', 'postinstall', 'prepare'];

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
    let unpacked;

    before(async () => {
        root = fs.mkdtempSync(path.join(os.tmpdir(), `${PACKAGE}-tarball-`));
        tarball = await pack(path.join(root, 'pack'));
        files = await tarballFiles(tarball);
        unpacked = await unpack(tarball, path.join(root, 'unpacked'));
    });

    after(() => {
        if (root) {
            fs.rmSync(root, { recursive: true, force: true });
        }
    });

    test('holds the prebuilt binaries, the loader, its types, the sources to build from, the README and the licence, and nothing else', (t) => {
        const prebuilt = files.filter((file) => file.startsWith('prebuilds/'));
        assert.deepEqual(
            files.filter((file) => !file.startsWith('prebuilds/')).sort(),
            [...TOP_LEVEL_FILES, ...filesUnder('src')].sort(),
        );
        assert.deepEqual(
            prebuilt.map((file) => path.dirname(file)).sort(),
            PREBUILT.map(({ tuple }) => `prebuilds/${tuple}`).sort(),
        );
        assert.ok(
            prebuilt.every((file) => file.endsWith('.node')),
            `prebuilt binaries: ${prebuilt}`,
        );
        t.diagnostic(`tarball ${fs.statSync(tarball).size} bytes`);
    });

    test('gives package managers nothing to run or approve: no install script, no binding.gyp, no dependencies', () => {
        const manifest = JSON.parse(fs.readFileSync(path.join(unpacked, 'package.json'), 'utf8'));
        assert.deepEqual(
            INSTALL_SCRIPTS.filter((name) => name in (manifest.scripts ?? {})),
            [],
        );
        assert.equal(files.includes('binding.gyp'), false);
        assert.deepEqual(Object.keys(manifest.dependencies ?? {}), []);
    });

    // demo, bench and the tests need folders that are not shipped; compile is what the
    // loader's error has a user run. This tree's own manifest is whole again after the pack.
    test('ships only the script that works in an installed copy, compile', () => {
        const manifest = JSON.parse(fs.readFileSync(path.join(unpacked, 'package.json'), 'utf8'));
        assert.deepEqual(Object.keys(manifest.scripts), ['compile']);
        const own = JSON.parse(fs.readFileSync(path.join(REPOSITORY, 'package.json'), 'utf8'));
        assert.ok('demo' in own.scripts && 'bench' in own.scripts);
    });

    for (const { tuple, machine } of PREBUILT) {
        describe(`its ${tuple} binary`, () => {
            let binary;

            before(() => {
                binary = path.join(
                    unpacked,
                    files.find((file) => file.startsWith(`prebuilds/${tuple}/`)),
                );
            });

            test(`is built for ${machine}`, async () => {
                assert.equal(await elfMachine(binary), machine);
            });

            test('links only libX11 and the C and C++ runtimes, at symbol versions of glibc 2.32 and GCC 11, stripped', async () => {
                await assertRuntimeLinkage(binary);
            });

            test('exports only the Node-API entry points and calls only functions of Node-API 8', async () => {
                await assertNodeApiSurface(binary);
            });
        });
    }
});
