'use strict';

// A clone's own build (scripts/setup.sh, `npm run compile`) comes first; an installed package
// has the prebuilt binary of its platform, and no install script that could build one.

const fs = require('node:fs');
const path = require('node:path');

const NAME = 'native-io-manager';
const TUPLE = `${process.platform}-${process.arch}`;
const BINARIES = [
    path.join(__dirname, 'build', 'Release', `${NAME}.node`),
    path.join(__dirname, 'prebuilds', TUPLE, `${NAME}.napi.glibc.node`),
];
// POSIX single quotes keep every character but the quote itself, which closes, escapes and
// reopens: the command runs as written whatever the folder is called.
const shellQuoted = (text) => `'${text.replaceAll("'", "'\\''")}'`;
// Needs cmake, a C++17 compiler, make and libX11's headers (the README's "Install").
const BUILD_COMMAND = `cd ${shellQuoted(__dirname)} && npm install --ignore-scripts && npm run compile`;

// A bundler that copied this file into its bundle left the binary behind: __dirname is then the
// bundle's folder (or webpack's '/'), which holds no package.json of this package.
function bundled() {
    try {
        return JSON.parse(fs.readFileSync(path.join(__dirname, 'package.json'), 'utf8')).name !== NAME;
    } catch {
        return true;
    }
}

function load() {
    const binary = BINARIES.find((file) => fs.existsSync(file));
    if (binary === undefined && bundled()) {
        throw new Error(
            `${NAME} was bundled into ${__filename}, which leaves its native binary behind: mark ` +
                `the package external so that it loads from node_modules (esbuild ` +
                `--external:${NAME}, webpack externals, Rollup and Vite external, Electron Forge ` +
                `and electron-builder: keep it out of the bundle and unpack it from the asar)`,
        );
    }
    if (binary === undefined) {
        throw new Error(
            `${NAME} has no binary for ${TUPLE}; build one from its sources with: ${BUILD_COMMAND}`,
        );
    }
    try {
        return require(binary);
    } catch (error) {
        throw new Error(
            `${NAME} cannot load ${binary} on ${TUPLE} (${error.message}); build one from its ` +
                `sources with: ${BUILD_COMMAND}`,
            { cause: error },
        );
    }
}

const native = load();
const { Keys, parseBinding } = require('./src/binding/keys.js');

// Where the module's diagnostic lines go, for the whole process: a function gets each line (on
// the JavaScript thread, soon after the call that printed it), a stream (anything with write)
// gets it with its newline, null drops them, undefined gives them back to standard output.
function setDiagnostics(target) {
    if (target !== null && typeof target === 'object' && typeof target.write === 'function') {
        native.setDiagnostics((line) => target.write(`${line}\n`));
        return;
    }
    native.setDiagnostics(target);
}

// The binary's repairSettings() is the login entry's, which runs the binary itself (README,
// "Exiting"): not the package's.
module.exports = { IOManager: native.IOManager, setDiagnostics, Keys, parseBinding };
