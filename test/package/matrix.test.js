'use strict';

// The package as its users get it: the packed tarball installed into an empty project by each
// package manager, on a PATH without a compiler or build tool, then used by a program in each
// runtime against a private X server. Prints the matrix with the time each took.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');

const { startXSession, xdotool } = require('../../scripts/x-session');
const { LineProcess } = require('../e2e/helpers/processes');
const { startRecorder } = require('../e2e/helpers/session');
const { ROUTES, installEnvironment, installTools: linkTools } = require('./routes');
const { FIXTURES, RUNTIMES } = require('./runtimes');
const { PACKAGE, TUPLE, pack } = require('./tarball');
const { TOOLS_DIRECTORY, installTools } = require('./tools');

const run = promisify(execFile);

const FIXTURES_DIRECTORY = path.join(__dirname, 'fixtures');
// Programs of one route that run at once, each with its own Xvfb.
const RUNS_AT_ONCE = Math.max(2, Math.ceil(os.availableParallelism() / 2));
const INSTALL_TIMEOUT_MS = 120_000;
const RUN_TIMEOUT_MS = 30_000;
const BUILD_TIMEOUT_MS = 600_000;

function fixturesFor(route, runtime) {
    return route.fixtures?.[runtime.kind] ?? runtime.fixtures;
}

async function installWith(route, tools, tarball, root) {
    const project = path.join(root, 'app');
    fs.mkdirSync(project, { recursive: true });
    fs.writeFileSync(
        path.join(project, 'package.json'),
        JSON.stringify({ name: 'app', version: '1.0.0', private: true }),
    );
    route.prepare?.(project);
    for (const file of fs.readdirSync(FIXTURES_DIRECTORY)) {
        fs.copyFileSync(path.join(FIXTURES_DIRECTORY, file), path.join(project, file));
    }
    const bin = path.join(root, 'bin');
    linkTools(route, tools, bin);
    const started = performance.now();
    const { stdout, stderr } = await run(route.command[0], route.install(tarball), {
        cwd: project,
        env: installEnvironment(root, bin),
        timeout: INSTALL_TIMEOUT_MS,
    }).catch((error) => {
        throw new Error(
            `${route.name} did not install the tarball:\n${error.stdout}${error.stderr}`,
        );
    });
    return { project, output: stdout + stderr, ms: performance.now() - started };
}

// Runs a fixture of the project in the runtime against its own X server; resolves with what
// it printed and how it ended.
async function runFixture(t, { route, runtime, tools, project, fixture }) {
    const session = await startXSession();
    t.after(() => session.stop());
    // A focused window takes every key that is not grabbed, so an event proves the grab.
    const recorder = await startRecorder(session.display);
    t.after(() => recorder.stop());
    const nodeArgs = runtime.kind === 'node' ? (route.nodeArgs?.(project) ?? []) : [];
    const app = new LineProcess(
        tools[runtime.tool],
        [...(runtime.args ?? []), ...nodeArgs, path.join(project, fixture)],
        { display: session.display, cwd: project, env: { NO_COLOR: '1' } },
    );
    t.after(() => app.stop());
    if (FIXTURES[fixture].typed) {
        await app.waitForLine('locked', { timeoutMs: RUN_TIMEOUT_MS });
        await xdotool(session.display, 'key', 'a');
    }
    const status = await app.waitForExit({ timeoutMs: RUN_TIMEOUT_MS });
    return { status, app };
}

describe(
    'the tarball installed by each package manager and used in each runtime',
    { concurrency: true },
    () => {
        let root;
        let tarball;
        let tools;
        const matrix = [];

        before(async () => {
            root = fs.mkdtempSync(path.join(os.tmpdir(), `${PACKAGE}-matrix-`));
            [tarball, tools] = await Promise.all([pack(path.join(root, 'pack')), installTools()]);
        });

        after(() => {
            if (root) {
                fs.rmSync(root, { recursive: true, force: true });
            }
            for (const { what, ms, ok } of matrix.sort((a, b) => a.what.localeCompare(b.what))) {
                console.log(
                    `${ok ? 'works' : 'FAILS'}  ${String(Math.round(ms)).padStart(6)} ms  ${what}`,
                );
            }
        });

        for (const route of ROUTES) {
            describe(`installed with ${route.name}`, { concurrency: RUNS_AT_ONCE }, () => {
                let installed;

                before(async () => {
                    installed = await installWith(
                        route,
                        tools,
                        tarball,
                        path.join(root, route.name),
                    );
                    matrix.push({ what: `${route.name}: install`, ms: installed.ms, ok: true });
                });

                test('installs with status 0, running no script and printing no warning', () => {
                    assert.doesNotMatch(installed.output, route.warning);
                });

                for (const runtime of RUNTIMES) {
                    for (const fixture of fixturesFor(route, runtime)) {
                        test(`${fixture} in ${runtime.name} locks, gets the typed key's press and release, and exits 0`, async (t) => {
                            const started = performance.now();
                            const entry = {
                                what: `${route.name}: ${runtime.name}, ${fixture}`,
                                ok: false,
                            };
                            matrix.push(entry);
                            const { status, app } = await runFixture(t, {
                                route,
                                runtime,
                                tools,
                                project: installed.project,
                                fixture,
                            });
                            entry.ms = performance.now() - started;
                            assert.deepEqual(
                                status,
                                { code: 0, signal: null },
                                app.failure('failed').message,
                            );
                            if (FIXTURES[fixture].typed) {
                                assert.deepEqual(
                                    app.lines.filter((line) => line.startsWith('event ')),
                                    [
                                        'event {"code":65,"pressed":true}',
                                        'event {"code":65,"pressed":false}',
                                    ],
                                );
                            }
                            assert.equal(app.stderr, '');
                            entry.ok = true;
                        });
                    }
                }

                if (route.name === 'npm') {
                    test('its types accept read-only arrays of modifiers (tsc --strict)', async () => {
                        await run(
                            process.execPath,
                            [
                                tools.typescript,
                                '--noEmit',
                                '--strict',
                                '--module',
                                'nodenext',
                                'types.mts',
                            ],
                            { cwd: installed.project },
                        ).catch((error) =>
                            assert.fail(`tsc failed:\n${error.stdout}${error.stderr}`),
                        );
                    });

                    test('where no binary fits, require names the platform and the command that builds one, and that command works', async () => {
                        // How the prebuilt binary does not fit: there is none for this
                        // platform, or it does not load (another libc, a broken file).
                        const unfitting = {
                            'no binary': { message: `has no binary for ${TUPLE}`, spoil: 'remove' },
                            'a binary that does not load': {
                                message: `cannot load \\S+ on ${TUPLE} \\(.+\\)`,
                                spoil: 'overwrite',
                            },
                        };
                        let unfit;
                        let load;
                        let command;
                        for (const [what, { message, spoil }] of Object.entries(unfitting)) {
                            unfit = path.join(root, 'unfit', spoil, PACKAGE);
                            fs.cpSync(
                                path.join(installed.project, 'node_modules', PACKAGE),
                                unfit,
                                {
                                    recursive: true,
                                },
                            );
                            const prebuilt = path.join(unfit, 'prebuilds');
                            if (spoil === 'remove') {
                                fs.rmSync(prebuilt, { recursive: true });
                            } else {
                                for (const file of fs.readdirSync(prebuilt, { recursive: true })) {
                                    if (file.endsWith('.node')) {
                                        fs.writeFileSync(path.join(prebuilt, file), 'not ELF');
                                    }
                                }
                            }
                            load = ['-p', `typeof require(${JSON.stringify(unfit)}).IOManager`];
                            const refused = await run(process.execPath, load).then(
                                () => assert.fail(`require succeeded with ${what}`),
                                (error) => error.stderr,
                            );
                            assert.match(refused, new RegExp(message), what);
                            [, command] =
                                refused.match(/build one from its sources with: (.+)$/m) ?? [];
                            assert.ok(command, refused);
                        }

                        // The build goes where the loader looks first, so it wins over the
                        // broken binary too.
                        const env = {
                            ...process.env,
                            npm_config_cache: path.join(TOOLS_DIRECTORY, 'npm-cache'),
                        };
                        await run('sh', ['-c', command], {
                            env,
                            timeout: BUILD_TIMEOUT_MS,
                            maxBuffer: 64 * 1024 * 1024,
                        }).catch((error) =>
                            assert.fail(`${command} failed:\n${error.stdout}${error.stderr}`),
                        );
                        const { stdout } = await run(process.execPath, load);
                        assert.equal(stdout.trim(), 'function');
                    });
                }
            });
        }
    },
);
