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

const nodeApiHeaders = require('node-api-headers');

const { startXSession, xdotool } = require('../../scripts/x-session');
const { LineProcess, REPOSITORY } = require('../e2e/helpers/processes');
const { startRecorder } = require('../e2e/helpers/session');

const run = promisify(execFile);

const PACKAGE = require('../../package.json').name;
const TUPLE = `${process.platform}-${process.arch}`;
// Besides these, the tarball holds src/ whole and the prebuilt binaries.
const TOP_LEVEL_FILES = [
    'CMakeLists.txt',
    'LICENSE',
    'README.md',
    'index.d.ts',
    'index.js',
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
const INSTALL_TIMEOUT_MS = 120_000;

function findOnPath(name) {
    for (const directory of (process.env.PATH ?? '').split(path.delimiter)) {
        const file = path.join(directory, name);
        try {
            fs.accessSync(file, fs.constants.X_OK);
            return fs.realpathSync(file);
        } catch {
            // Not in this directory.
        }
    }
    throw new Error(`${name} is not on the PATH`);
}

// npm and what it runs lifecycle scripts with, and nothing that could build the module.
function installTools(directory) {
    fs.mkdirSync(directory);
    const tools = { node: process.execPath, npm: findOnPath('npm'), sh: findOnPath('sh') };
    for (const [name, target] of Object.entries(tools)) {
        fs.symlinkSync(target, path.join(directory, name));
    }
}

// The environment of an npm that knows nothing of this tree's npm run, this user's npm
// settings or cache, nor any compiler.
async function installEnvironment(root) {
    const { stdout: registry } = await run('npm', ['config', 'get', 'registry']);
    const env = Object.fromEntries(
        Object.entries(process.env).filter(
            ([name]) => !/^npm_/i.test(name) && !['INIT_CWD', 'PREBUILDS_ONLY'].includes(name),
        ),
    );
    installTools(path.join(root, 'bin'));
    fs.mkdirSync(path.join(root, 'home'));
    return {
        ...env,
        PATH: path.join(root, 'bin'),
        HOME: path.join(root, 'home'),
        npm_config_cache: path.join(root, 'npm-cache'),
        npm_config_registry: registry.trim(),
        npm_config_audit: 'false',
        npm_config_fund: 'false',
        npm_config_update_notifier: 'false',
    };
}

async function pack(destination) {
    fs.mkdirSync(destination);
    await run('npm', ['pack', '--pack-destination', destination], {
        cwd: REPOSITORY,
        maxBuffer: 16 * 1024 * 1024,
    });
    const [tarball] = fs.readdirSync(destination);
    return path.join(destination, tarball);
}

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
    let installed;
    let installMs;
    // The binary that the installed package's loader picks.
    let binary;

    before(async () => {
        root = fs.mkdtempSync(path.join(os.tmpdir(), `${PACKAGE}-package-`));
        tarball = await pack(path.join(root, 'pack'));
        files = await tarballFiles(tarball);
        const project = path.join(root, 'app');
        fs.mkdirSync(project);
        fs.writeFileSync(
            path.join(project, 'package.json'),
            JSON.stringify({ name: 'app', version: '1.0.0', private: true }),
        );
        const env = await installEnvironment(root);
        const started = performance.now();
        await run('npm', ['install', tarball], {
            cwd: project,
            env,
            timeout: INSTALL_TIMEOUT_MS,
        }).catch((error) => {
            throw new Error(`npm install of the tarball failed:\n${error.stdout}${error.stderr}`);
        });
        installMs = performance.now() - started;
        installed = path.join(project, 'node_modules', PACKAGE);
        binary = require(path.join(project, 'node_modules', 'node-gyp-build')).resolve(installed);
        fs.copyFileSync(path.join(__dirname, 'fixtures', 'app.js'), path.join(project, 'app.js'));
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
        t.diagnostic(
            `tarball ${fs.statSync(tarball).size} bytes, installed without a compiler in ` +
                `${Math.round(installMs)} ms`,
        );
    });

    test('installs without a compiler, loads its prebuilt binary and delivers a grabbed key', async (t) => {
        // The install script built nothing, so the loader found the binary of the tarball.
        assert.equal(fs.existsSync(path.join(installed, 'build')), false);
        assert.ok(files.includes(path.relative(installed, binary)), `loads ${binary}`);

        const session = await startXSession();
        t.after(() => session.stop());
        // A focused window takes every key that is not grabbed, so an event proves the grab.
        const recorder = await startRecorder(session.display);
        t.after(() => recorder.stop());
        const app = new LineProcess(process.execPath, [path.join(root, 'app', 'app.js')], {
            display: session.display,
        });
        t.after(() => app.stop());

        await app.waitForLine('locked');
        await xdotool(session.display, 'key', 'a');
        assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
        assert.deepEqual(
            app.lines.filter((line) => line.startsWith('event ')),
            ['event {"code":65,"pressed":true}', 'event {"code":65,"pressed":false}'],
        );
        assert.equal(app.stderr, '');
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
