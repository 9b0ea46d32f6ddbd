'use strict';

// A bundler that copies the loader into its bundle leaves the native binary behind: the error
// says so, and how to keep the package out of the bundle.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { REPOSITORY } = require('./helpers/processes');

test('the loader copied into a bundle says it was bundled and how to mark the package external', (t) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bundle-'));
    t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
    // The bundle's folder, as esbuild writes it: the bundle and the application's own package.json.
    const bundle = path.join(folder, 'main.js');
    fs.copyFileSync(path.join(REPOSITORY, 'index.js'), bundle);
    fs.writeFileSync(path.join(folder, 'package.json'), '{ "name": "my-app" }\n');

    assert.throws(() => require(bundle), (error) => {
        assert.match(error.message, new RegExp(`^native-io-manager was bundled into ${bundle.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
        assert.match(error.message, /mark the package external/);
        assert.match(error.message, /esbuild --external:native-io-manager/);
        assert.doesNotMatch(error.message, /no binary for/);
        return true;
    });
});
