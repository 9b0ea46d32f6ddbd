'use strict';

// The ways a user installs the package: each package manager, started from a PATH that holds
// only it, node and sh, so nothing could build the module, with a home of its own.

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');

const { PACKAGE } = require('./tarball');

const run = promisify(execFile);

const FIXTURES_DIRECTORY = path.join(__dirname, 'fixtures');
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

// command: the package manager's name on the PATH and what it is; install: its arguments for
// the tarball; warning: what it prints when it skipped or wants approval for a script, or
// warns of anything else. fixtures: which fixtures run in which kind of runtime, where the
// route's layout limits them.
const ROUTES = [
    {
        name: 'npm',
        command: ['npm', () => findOnPath('npm')],
        install: (tarball) => ['install', tarball],
        warning: /^npm (warn|error)/im,
    },
    {
        name: 'pnpm',
        command: ['pnpm', (tools) => tools.pnpm],
        install: (tarball) => ['add', tarball],
        warning: /WARN|ERR_PNPM|ignored build scripts/i,
    },
    {
        name: 'yarn 1',
        command: ['yarn', (tools) => tools.yarn1],
        install: (tarball) => ['add', tarball],
        warning: /^(warning|error) /im,
    },
    {
        // Its default linker, Plug'n'Play: node needs its loader, and Deno cannot use one.
        name: 'yarn 4',
        command: ['yarn', (tools) => tools.yarn4],
        install: (tarball) => ['add', `${PACKAGE}@file:${tarball}`],
        warning: /with (warnings|errors)/i,
        prepare: (project) => fs.writeFileSync(path.join(project, 'yarn.lock'), ''),
        nodeArgs: (project) => ['--require', path.join(project, '.pnp.cjs')],
        fixtures: { node: ['app.js'], deno: [] },
    },
    {
        name: 'bun',
        command: ['bun', (tools) => tools.bun],
        install: (tarball) => ['add', tarball],
        warning: /warn|error|blocked/i,
    },
];

// Links the route's package manager, node and sh into `directory`.
function installTools(route, tools, directory) {
    fs.mkdirSync(directory);
    const [name, target] = route.command;
    const links = { [name]: target(tools), node: process.execPath, sh: findOnPath('sh') };
    for (const [link, file] of Object.entries(links)) {
        fs.symlinkSync(file, path.join(directory, link));
    }
}

// The environment of a package manager that knows nothing of this tree's npm run, of the
// user's settings and caches, nor of any compiler.
function installEnvironment(root, binDirectory) {
    const env = Object.fromEntries(
        Object.entries(process.env).filter(
            ([name]) => !/^(npm_|yarn_|pnpm_|bun_)/i.test(name) && name !== 'INIT_CWD',
        ),
    );
    const home = path.join(root, 'home');
    fs.mkdirSync(home);
    return {
        ...env,
        PATH: binDirectory,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_DATA_HOME: path.join(home, '.local/share'),
        XDG_CACHE_HOME: path.join(home, '.cache'),
        npm_config_cache: path.join(root, 'npm-cache'),
        npm_config_update_notifier: 'false',
        YARN_CACHE_FOLDER: path.join(root, 'yarn-cache'),
        YARN_ENABLE_TELEMETRY: '0',
    };
}

// Installs the tarball with the route into root/app, an empty project that holds the fixtures;
// resolves with the project, what the package manager printed and how long it took.
async function installWith(route, tools, tarball, root) {
    const project = path.join(root, 'app');
    fs.mkdirSync(project, { recursive: true });
    fs.writeFileSync(
        path.join(project, 'package.json'),
        JSON.stringify({ name: 'app', version: '1.0.0', private: true }),
    );
    route.prepare?.(project);
    for (const file of fs.readdirSync(FIXTURES_DIRECTORY)) {
        fs.copyFileSync(path.join(FIXTURES_DIRECTORY, file), path.join(project, file));
    }
    const bin = path.join(root, 'bin');
    installTools(route, tools, bin);
    const started = performance.now();
    const { stdout, stderr } = await run(route.command[0], route.install(tarball), {
        cwd: project,
        env: installEnvironment(root, bin),
        timeout: INSTALL_TIMEOUT_MS,
    }).catch((error) => {
        throw new Error(
            `${route.name} did not install the tarball:\n${error.stdout}${error.stderr}`,
        );
    });
    return { project, output: stdout + stderr, ms: performance.now() - started };
}

module.exports = { ROUTES, installWith };
