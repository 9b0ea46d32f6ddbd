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

const { ROUTES, installWith } = require('./routes');
const { FIXTURES, RUNTIMES } = require('./runtimes');
const { PACKAGE, TUPLE, pack } = require('./tarball');
const { TOOLS_DIRECTORY, installTools } = require('./tools');
const { assertFixtureWorked, runFixture } = require('./user-program');

const run = promisify(execFile);

// Programs of one route that run at once, each with its own Xvfb.
const RUNS_AT_ONCE = Math.max(2, Math.ceil(os.availableParallelism() / 2));
const RUN_TIMEOUT_MS = 30_000;
const BUILD_TIMEOUT_MS = 600_000;

function fixturesFor(route, runtime) {
    const fixtures = route.fixtures?.[runtime.kind] ?? runtime.fixtures;
    return fixtures.filter((fixture) => FIXTURES[fixture].routes?.includes(route.name) ?? true);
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
                        const does = FIXTURES[fixture].typed
                            ? "locks, gets the typed key's press and release, and exits 0"
                            : 'exits 0';
                        test(`${fixture} in ${runtime.name} ${does}`, async (t) => {
                            const started = performance.now();
                            const entry = {
                                what: `${route.name}: ${runtime.name}, ${fixture}`,
                                ok: false,
                            };
                            matrix.push(entry);
                            const project = installed.project;
                            const nodeArgs =
                                runtime.kind === 'node' ? (route.nodeArgs?.(project) ?? []) : [];
                            const result = await runFixture(t, {
                                command: tools[runtime.tool],
                                args: [...(runtime.args ?? []), ...nodeArgs],
                                project,
                                fixture,
                                timeoutMs: RUN_TIMEOUT_MS,
                            });
                            entry.ms = performance.now() - started;
                            assertFixtureWorked(fixture, result);
                            entry.ok = true;
                        });
                    }
                }

                if (route.name === 'npm') {
                    test('its types accept what works and refuse what throws (tsc --strict)', async () => {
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
