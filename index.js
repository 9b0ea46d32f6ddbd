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

function load() {
    const binary = BINARIES.find((file) => fs.existsSync(file));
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

// The binary also holds repairSettings(), which the login entry runs on the binary itself
// (README, "Exiting"); the package offers the class alone.
const { IOManager } = load();
module.exports = { IOManager };
