'use strict';

// The table of programs in scripts/setup.sh against this machine and the sources: a program the tests run that
// scripts/setup.sh does not install fails here, on the machine that has it by chance, before
// it fails with ENOENT on a fresh one.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const REPOSITORY = path.resolve(__dirname, '../..');
// Where the programs that are run are named.
const SOURCE_FOLDERS = ['test', 'scripts', 'bench', 'examples'];
const SOURCE_FILE = /\.(js|mjs|cjs|sh)$/;
// The README's prerequisites, which setup.sh does not install.
const PREREQUISITES = /^(nodejs|npm|node-.*)$/;

const setup = (option) =>
    execFileSync('bash', [path.join(REPOSITORY, 'scripts/setup.sh'), option], {
        encoding: 'utf8',
    })
        .trim()
        .split('\n');

const programs = setup('--programs')
    .map((line) => line.trim().split(/\s+/))
    .map(([program, debianPackage]) => ({ program, debianPackage }));

function setupPackages() {
    return new Set(setup('--list'));
}

function onPath(program) {
    for (const directory of (process.env.PATH ?? '').split(path.delimiter)) {
        const file = path.join(directory, program);
        try {
            fs.accessSync(file, fs.constants.X_OK);
            return file;
        } catch {
            // Not in this directory.
        }
    }
    return null;
}

function dpkgQuery(...args) {
    try {
        return execFileSync('dpkg-query', args, {
            encoding: 'utf8',
            stdio: ['ignore', 'pipe', 'ignore'],
        });
    } catch {
        return '';
    }
}

// The package a file on PATH comes from, by its own name or by the one it links to.
function owner(file) {
    for (const name of [file, fs.realpathSync(file)]) {
        const found = dpkgQuery('--search', name).split(':')[0].trim();
        if (found) {
            return found;
        }
    }
    return null;
}

function dependencies(debianPackage) {
    return dpkgQuery('--show', '--showformat=${Depends}', debianPackage)
        .split(/[,|]/)
        .map((entry) => entry.trim().split(/[\s:]/)[0])
        .filter(Boolean);
}

function essential(debianPackage) {
    return /^yes|required/.test(
        dpkgQuery('--show', '--showformat=${Essential} ${Priority}', debianPackage),
    );
}

function sourceFiles() {
    return SOURCE_FOLDERS.flatMap((folder) =>
        fs
            .readdirSync(path.join(REPOSITORY, folder), { recursive: true })
            .filter(
                (file) => SOURCE_FILE.test(file) && !file.split(path.sep).includes('node_modules'),
            )
            .map((file) => path.join(REPOSITORY, folder, file)),
    );
}

test('every listed program is on PATH, from its listed package (or one it depends on), which setup.sh installs', () => {
    const installed = setupPackages();
    for (const { program, debianPackage } of programs) {
        assert.ok(installed.has(debianPackage), `setup.sh does not install ${debianPackage}`);
        const file = onPath(program);
        assert.ok(file, `${program} (${debianPackage}) is not on PATH`);
        const from = owner(file);
        assert.ok(
            from === debianPackage || dependencies(debianPackage).includes(from),
            `${file} comes from ${from}, not from ${debianPackage}`,
        );
    }
});

test('every program the tests and scripts name comes from an essential package or one that setup.sh installs', () => {
    const installed = setupPackages();
    const quotedWords = new Set(
        sourceFiles().flatMap((file) =>
            [...fs.readFileSync(file, 'utf8').matchAll(/['"]([A-Za-z][\w.+-]*)['"]/g)].map(
                ([, word]) => word,
            ),
        ),
    );
    const missing = [];
    for (const word of quotedWords) {
        const file = onPath(word);
        const from = file && owner(file);
        if (!from || essential(from) || PREREQUISITES.test(from)) {
            continue;
        }
        // An architecture's part of a package (binutils-x86-64-linux-gnu) counts as the package.
        const listed = [...installed].some((name) => from === name || from.startsWith(`${name}-`));
        if (!listed) {
            missing.push(`${word} (${from})`);
        }
    }
    assert.deepEqual(missing, [], 'add these to the table of programs in scripts/setup.sh');
});
