'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { runFixture } = require('./helpers/processes');
const { ASAN_MODULE, asanEnvironment } = require('./helpers/sanitized');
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

    // Node-API fails every call of an environment that is being torn down, napi_throw
    // included; none of that may abort the process.
    const CALLS = ['construction', 'bind and unbind', 'lock of 200 bindings'];
    const TERMINATIONS = 30;
    const EXITS = 10;
    const BUSY_WORKERS = 4;
    const SANITIZED = { ...asanEnvironment(), IO_MANAGER_MODULE: ASAN_MODULE };

    for (const call of CALLS) {
        test(`${TERMINATIONS} workers terminated inside ${call} end without a crash`, async () => {
            const args = ['terminate', call, String(TERMINATIONS)];
            const result = await runFixture('busy-workers.js', args, {
                display: x.display,
                timeoutMs: 60_000,
            });
            assert.deepEqual(
                { code: result.code, signal: result.signal },
                { code: 0, signal: null },
                result.stderr,
            );
            const done = `done ${JSON.stringify({ call, rounds: TERMINATIONS })}`;
            assert.ok(result.lines.includes(done), 'the script did not finish');
        });

        // The workers' objects close their X connections at once; under AddressSanitizer too,
        // which sees a heap that concurrent closes would corrupt.
        for (const [build, env] of [['', {}], [' under AddressSanitizer', SANITIZED]]) {
            test(`process.exit() while ${BUSY_WORKERS} workers are inside ${call} ends with the status asked for${build}`, async () => {
                const codes = Array.from({ length: EXITS }, (_, index) => 3 + index);
                const results = await Promise.all(
                    codes.map((code) =>
                        runFixture('busy-workers.js', ['exit', call, `${BUSY_WORKERS}`, `${code}`], {
                            display: x.display,
                            env,
                            timeoutMs: 60_000,
                        }),
                    ),
                );
                assert.deepEqual(
                    results.map(({ code, signal }) => ({ code, signal })),
                    codes.map((code) => ({ code, signal: null })),
                    results.map(({ stderr }) => stderr).join(''),
                );
            });
        }
    }
});
