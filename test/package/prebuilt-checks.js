'use strict';

// What every prebuilt binary must hold to, whatever its architecture: read from its ELF
// headers with readelf (binutils' readelf reads any architecture's).

const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');

const nodeApiHeaders = require('node-api-headers');

const run = promisify(execFile);

// The C++ runtime and libgcc_s's unwinder (which C++ exceptions need) come with every
// distribution that has libstdc++; libm and the dynamic loader (ld-linux-x86-64.so.2,
// ld-linux-aarch64.so.1) are parts of glibc that a compiler may link.
const ALLOWED_LIBRARIES = [
    /^libX11\.so\.6$/,
    /^libc\.so\.6$/,
    /^libm\.so\.6$/,
    /^ld-linux[-\w]*\.so\.[12]$/,
    /^libstdc\+\+\.so\.6$/,
    /^libgcc_s\.so\.1$/,
];
// The newest symbol versions a binary may ask for, as the README's "Install" says:
// glibc 2.32 and the libstdc++ of GCC 11.
const NEWEST_VERSIONS = { GLIBC: '2.32', GLIBCXX: '3.4.29' };
const NODE_API_VERSION = 8;
const ENTRY_POINTS = ['napi_register_module_v1', 'node_api_module_get_api_version_v1'];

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

// { name, defined } of each global or weak entry of the dynamic symbol table, without version
// suffixes. Local entries (the null symbol, and section symbols that the AArch64 linker puts
// there) neither export nor import anything.
async function dynamicSymbols(binary) {
    return (await readelf(binary, '--dyn-syms'))
        .split('\n')
        .map((line) => line.trim().split(/\s+/))
        .filter((fields) => fields.length >= 8 && /^\d+:$/.test(fields[0]))
        .filter((fields) => fields[4] !== 'LOCAL')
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

// ELF machine names as readelf prints them: 'Advanced Micro Devices X86-64', 'AArch64'.
async function elfMachine(binary) {
    const [, name] = (await readelf(binary, '--file-header')).match(/Machine:\s+(.+)/);
    return name.trim();
}

// Links only libX11 and the C and C++ runtimes, at symbol versions of glibc 2.32 and GCC 11,
// and carries no symbol table besides the dynamic one and no debug information.
async function assertRuntimeLinkage(binary) {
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
}

// Exports only the Node-API entry points and calls only functions of Node-API 8, so every
// runtime that offers Node-API 8 can load it.
async function assertNodeApiSurface(binary) {
    const symbols = await dynamicSymbols(binary);
    assert.deepEqual(
        symbols
            .filter(({ defined }) => defined)
            .map(({ name }) => name)
            .sort(),
        ENTRY_POINTS,
    );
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
}

module.exports = { assertRuntimeLinkage, assertNodeApiSurface, elfMachine };
