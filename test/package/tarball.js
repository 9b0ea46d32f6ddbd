'use strict';

// The package as `npm pack` makes it from this tree (prepack rebuilds the module where it is
// out of date).

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { promisify } = require('node:util');

const { REPOSITORY } = require('../e2e/helpers/processes');

const run = promisify(execFile);

const PACKAGE = require('../../package.json').name;
const TUPLE = `${process.platform}-${process.arch}`;

async function pack(destination) {
    fs.mkdirSync(destination);
    await run('npm', ['pack', '--pack-destination', destination], {
        cwd: REPOSITORY,
        maxBuffer: 16 * 1024 * 1024,
    });
    const [tarball] = fs.readdirSync(destination);
    return path.join(destination, tarball);
}

// The files of the tarball, relative to the package's folder.
async function tarballFiles(tarball) {
    const { stdout } = await run('tar', ['-tzf', tarball]);
    return stdout
        .split('\n')
        .filter((entry) => entry && !entry.endsWith('/'))
        .map((entry) => entry.replace(/^package\//, ''));
}

// Unpacks the tarball into `destination` and resolves with the package's folder there.
async function unpack(tarball, destination) {
    fs.mkdirSync(destination, { recursive: true });
    await run('tar', ['-xzf', tarball, '-C', destination]);
    return path.join(destination, 'package');
}

module.exports = { PACKAGE, TUPLE, pack, tarballFiles, unpack };
