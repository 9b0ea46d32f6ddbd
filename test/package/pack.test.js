'use strict';

// What the packed tarball holds: the files, and a prebuilt binary that any glibc Linux with
// X11 and any runtime with Node-API 8 can load. (matrix.test.js installs and uses it.)

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');

const nodeApiHeaders = require('node-api-headers');

const { REPOSITORY } = require('../e2e/helpers/processes');
const { PACKAGE, TUPLE, pack, tarballFiles, unpack } = require('./tarball');

const run = promisify(execFile);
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
// The C++ runtime and libgcc_s's unwinder (which C++ exceptions need) come with every
// distribution that has libstdc++; libm and the dynamic loader are parts of glibc that a
// compiler may link.
const ALLOWED_LIBRARIES = [
    /^libX11\.so\.6$/,
    /^libc\.so\.6$/,
    /^libm\.so\.6$/,
    /^ld-linux[-\w]*\.so\.2$/,
    /^libstdc\+\+\.so\.6$/,
    /^libgcc_s\.so\.1$/,
];
// The newest symbol versions the binary may ask for, as the README's "Install" says:
// glibc 2.32 and the libstdc++ of GCC 11.
const NEWEST_VERSIONS = { GLIBC: '2.32', GLIBCXX: '3.4.29' };
const NODE_API_VERSION = 8;
const ENTRY_POINTS = ['napi_register_module_v1', 'node_api_module_get_api_version_v1'];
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

async function readelf(file, ...options) {
    const { stdout } = await run('readelf', ['--wide', ...options, file]);
    return stdout;
}

async function neededLibraries(binary) {
    const dynamic = await readelf(binary, '--dynamic');
    return [...dynamic.matchAll(/\(NEEDED\).*\[(.+)\]/g)].map(([, library]) => library);
}

// [name, version] of each symbol version the binary needs, e.g. ['GLIBC', '2.14'].
async function neededVersions(binary) {
    const versions = await readelf(binary, '--version-info');
    return [...versions.matchAll(/Name: (\w+?)_([\d.]+)/g)].map(([, name, version]) => [
        name,
        version,
    ]);
}

// { name, defined } of each entry of the dynamic symbol table, without version suffixes.
async function dynamicSymbols(binary) {
    return (await readelf(binary, '--dyn-syms'))
        .split('\n')
        .map((line) => line.trim().split(/\s+/))
        .filter((fields) => fields.length >= 8 && /^\d+:$/.test(fields[0]))
        .map((fields) => ({ name: fields[7].split('@')[0], defined: fields[6] !== 'UND' }));
}

function compareVersions(a, b) {
    const [x, y] = [a, b].map((version) => version.split('.').map(Number));
    for (let i = 0; i < Math.max(x.length, y.length); i++) {
        if ((x[i] ?? 0) !== (y[i] ?? 0)) {
            return (x[i] ?? 0) - (y[i] ?? 0);
        }
    }
    return 0;
}

describe('the packed package', () => {
    let root;
    let tarball;
    let files;
    let unpacked;
    // The prebuilt binary of this machine's platform.
    let binary;

    before(async () => {
        root = fs.mkdtempSync(path.join(os.tmpdir(), `${PACKAGE}-tarball-`));
        tarball = await pack(path.join(root, 'pack'));
        files = await tarballFiles(tarball);
        unpacked = await unpack(tarball, path.join(root, 'unpacked'));
        binary = path.join(
            unpacked,
            files.find((file) => file.startsWith(`prebuilds/${TUPLE}/`)),
        );
    });

    after(() => {
        if (root) {
            fs.rmSync(root, { recursive: true, force: true });
        }
    });

    test('holds the prebuilt binary, the loader, its types, the sources to build from, the README and the licence, and nothing else', (t) => {
        const prebuilt = files.filter((file) => file.startsWith('prebuilds/'));
        assert.deepEqual(
            files.filter((file) => !file.startsWith('prebuilds/')).sort(),
            [...TOP_LEVEL_FILES, ...filesUnder('src')].sort(),
        );
        assert.equal(prebuilt.length, 1, `prebuilt binaries: ${prebuilt}`);
        assert.match(prebuilt[0], new RegExp(`^prebuilds/${TUPLE}/[^/]+\\.node$`));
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

    test('links only libX11 and the C and C++ runtimes, at symbol versions of glibc 2.32 and GCC 11, stripped', async () => {
        const needed = await neededLibraries(binary);
        assert.ok(needed.includes('libX11.so.6'), `needed: ${needed}`);
        assert.ok(needed.includes('libc.so.6'), `needed: ${needed}`);
        for (const library of needed) {
            assert.ok(
                ALLOWED_LIBRARIES.some((allowed) => allowed.test(library)),
                `needs ${library}`,
            );
        }
        for (const [name, version] of await neededVersions(binary)) {
            if (name in NEWEST_VERSIONS) {
                assert.ok(
                    compareVersions(version, NEWEST_VERSIONS[name]) <= 0,
                    `needs ${name}_${version}, newer than ${name}_${NEWEST_VERSIONS[name]}`,
                );
            }
        }
        // No symbol table besides the dynamic one, no debug information.
        assert.doesNotMatch(await readelf(binary, '--section-headers'), /\s\.(symtab|debug_\w+)\s/);
    });

    test('exports only the Node-API entry points and calls only functions of Node-API 8', async () => {
        const symbols = await dynamicSymbols(binary);
        assert.deepEqual(
            symbols
                .filter(({ defined }) => defined)
                .map(({ name }) => name)
                .sort(),
            ENTRY_POINTS,
        );
        // So every runtime that offers Node-API 8 can load it.
        const { js_native_api_symbols, node_api_symbols } =
            nodeApiHeaders.symbols[`v${NODE_API_VERSION}`];
        const available = new Set([...js_native_api_symbols, ...node_api_symbols]);
        const imported = symbols
            .filter(({ name, defined }) => !defined && /^(napi|node_api)_/.test(name))
            .map(({ name }) => name);
        assert.ok(imported.includes('napi_define_class'), `imports: ${imported}`);
        assert.deepEqual(
            imported.filter((name) => !available.has(name)),
            [],
        );
    });
});
