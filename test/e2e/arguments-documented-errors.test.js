'use strict';

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { REPOSITORY, runNodeScript } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession({ recorder: false });

// The fixture that the package test runs in every runtime, run here in Node against this
// tree: from a project whose node_modules holds the package, as it requires it by name.
const FIXTURE = path.join(REPOSITORY, 'test/package/fixtures/errors.mjs');

describe("the README's table of errors", () => {
    let project;
    before(() => {
        project = fs.mkdtempSync(path.join(os.tmpdir(), 'native-io-manager-errors-'));
        fs.mkdirSync(path.join(project, 'node_modules'));
        fs.symlinkSync(REPOSITORY, path.join(project, 'node_modules/native-io-manager'));
        fs.copyFileSync(FIXTURE, path.join(project, 'errors.mjs'));
    });
    after(() => fs.rmSync(project, { recursive: true, force: true }));

    test('holds case by case, as the package test checks it in every runtime', async () => {
        const result = await runNodeScript(path.join(project, 'errors.mjs'), [], {
            display: x.display,
        });
        const wrong = result.lines.filter((line) => line.startsWith('wrong '));
        assert.deepEqual(wrong, []);
        const summary = result.lines.find((line) => line.startsWith('errors: '));
        assert.ok(summary, `no summary:\n${result.lines.join('\n')}\n${result.stderr}`);
        assert.equal(JSON.parse(summary.slice('errors: '.length)).wrong, 0);
        assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null });
    });
});
