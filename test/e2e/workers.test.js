'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { runFixture } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession({ recorder: false });

describe('worker threads', () => {
    const ROUNDS = 150;

    test(`${ROUNDS} workers terminated while their bound key is typed end without a crash`, async () => {
        const [a] = x.keys.keycodes('a');
        const result = await runFixture('workers-terminated-while-typed.js', [String(ROUNDS), a], {
            display: x.display,
            timeoutMs: 60_000,
        });
        // Node-API refuses calls into a terminated worker's queue; the engine stops making
        // them, without a word, instead of using a handle it no longer holds.
        const refused = [...result.lines, ...`${result.stderr}`.split('\n')].filter((line) =>
            line.includes('NonBlockingCall failed'),
        );
        assert.deepEqual(refused, []);
        const fatal = `${result.stderr}`.split('\n').filter((line) => line.includes('FATAL'));
        assert.deepEqual(fatal, []);
        assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null });
        const done = result.lines.find((line) => line.startsWith('done '));
        assert.ok(done, 'the script did not finish');
        const report = JSON.parse(done.slice('done '.length));
        assert.equal(report.rounds, ROUNDS);
        // Every tenth worker lives until its first event has come.
        assert.ok(report.events >= ROUNDS / 10, `workers received ${report.events} events`);
    });
});
