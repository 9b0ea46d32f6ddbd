'use strict';

// The package as its users get it: packed from this tree, then installed from the tarball
// into an empty project by an npm on a PATH without a compiler or build tool.

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');

const { REPOSITORY } = require('../../e2e/helpers/processes');

const run = promisify(execFile);

const PACKAGE = require('../../../package.json').name;
const INSTALL_TIMEOUT_MS = 120_000;
// Packing builds in this tree: test files that pack at the same time take turns.
const PACK_LOCK = path.join(REPOSITORY, 'build', 'pack.lock');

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
    fs.mkdirSync(path.dirname(PACK_LOCK), { recursive: true });
    await run('flock', [PACK_LOCK, 'npm', 'pack', '--pack-destination', destination], {
        cwd: REPOSITORY,
        maxBuffer: 16 * 1024 * 1024,
    });
    const [tarball] = fs.readdirSync(destination);
    return path.join(destination, tarball);
}

// Installs the tarball into root/app, an empty project, with root's own tools, home and npm
// cache. Resolves with the project, the installed package's folder, that npm's environment
// and how long the install took.
async function installTarball(root, tarball) {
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
    const installMs = performance.now() - started;
    return { project, installed: path.join(project, 'node_modules', PACKAGE), env, installMs };
}

module.exports = { PACKAGE, pack, installTarball };
