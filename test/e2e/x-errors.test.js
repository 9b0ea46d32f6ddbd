'use strict';

// X errors met on several threads at once: the process-wide error handler runs on each engine's
// thread that reads an error, several at the same moment. Under AddressSanitizer too, with the
// module of the ASan test tree (build/asan).

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { REPOSITORY, startFixture } = require('./helpers/processes');
const { ASAN_MODULE, asanEnvironment } = require('./helpers/sanitized');
const { useXSession } = require('./helpers/session');

const x = useXSession({ recorder: false });

const WORKERS = 4;
const ROUNDS = 40;

const builds = [
    { what: 'the module', modulePath: require.resolve(REPOSITORY), env: {} },
    { what: 'the module under AddressSanitizer', modulePath: ASAN_MODULE, env: asanEnvironment() },
];
for (const { what, modulePath, env } of builds) {
    test(`${what}: ${WORKERS} workers locking one key at once ${ROUNDS} times meet BadAccess together and go on`, async (t) => {
        const child = startFixture(
            'workers-meeting-refusals.js',
            [modulePath, JSON.stringify({ workers: WORKERS, rounds: ROUNDS })],
            { display: x.display, env },
        );
        t.after(() => child.stop());
        const status = await child.waitForExit({ timeoutMs: 120_000 });
        assert.deepEqual(status, { code: 0, signal: null }, child.stderr);
        assert.equal(child.lines.at(-1), 'done');

        const handlerLine =
            `SystemApi => XErrorHandler caught error on display '${x.display}', ` +
            'error: BadAccess (attempt to access private resource denied)';
        // Every round, one worker holds F1 and each other one is refused: its AnyModifier grab
        // (the handler's line), then each of its one-by-one grabs (a line of its own).
        const refusals = (WORKERS - 1) * ROUNDS;
        const errorLines = child.lines.filter((line) => line.includes('ErrorHandler'));
        assert.deepEqual(errorLines, Array(refusals).fill(handlerLine));
        const refusal = /^\[KeyboardApi\] Key 112 \(X key code \d+\) with (.*) stays another client's grab$/;
        const named = child.lines.filter((line) => refusal.test(line));
        assert.deepEqual(
            named.map((line) => refusal.exec(line)[1]),
            Array(refusals).fill('any modifiers'),
        );
    });
}
