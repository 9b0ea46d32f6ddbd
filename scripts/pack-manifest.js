'use strict';

// The package.json a tarball ships holds only the scripts that work in an installed copy:
// "compile", which the loader's error names (after `npm install --ignore-scripts`, which brings
// cmake-js). The others need this tree's examples/, bench/, scripts/ and test/, which are not
// shipped. Usage: pack-manifest.js strip (prepack) | restore (postpack). A pack that failed
// between the two left the saved manifest, which strip puts back first.

const fs = require('node:fs');
const path = require('node:path');

const REPOSITORY = path.resolve(__dirname, '..');
const MANIFEST = path.join(REPOSITORY, 'package.json');
const SAVED = path.join(REPOSITORY, 'build', 'package.json.unpacked');
const INSTALLED_SCRIPTS = ['compile'];

function restore() {
    if (fs.existsSync(SAVED)) {
        fs.renameSync(SAVED, MANIFEST);
    }
}

function strip() {
    restore();
    const text = fs.readFileSync(MANIFEST, 'utf8');
    const manifest = JSON.parse(text);
    manifest.scripts = Object.fromEntries(
        INSTALLED_SCRIPTS.map((name) => [name, manifest.scripts[name]]));
    fs.mkdirSync(path.dirname(SAVED), { recursive: true });
    fs.writeFileSync(SAVED, text);
    fs.writeFileSync(MANIFEST, `${JSON.stringify(manifest, null, 2)}\n`);
}

const actions = { strip, restore };
const action = actions[process.argv[2]];
if (!action) {
    throw new Error('usage: pack-manifest.js strip|restore');
}
action();
