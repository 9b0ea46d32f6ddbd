'use strict';

// The runtimes a user's program runs in, each with the fixtures it runs: the CommonJS program,
// the ES module and the table of errors. Deno takes a .js file of a project without "type"
// for an ES module, so it runs only the ES modules.

const EVERY_FIXTURE = ['app.js', 'app.mjs', 'errors.mjs'];
const ES_MODULES = ['app.mjs', 'errors.mjs'];

const RUNTIMES = [
    { name: 'Node.js 18', kind: 'node', tool: 'node18', fixtures: EVERY_FIXTURE },
    { name: 'Node.js 20', kind: 'node', tool: 'node20', fixtures: EVERY_FIXTURE },
    { name: 'Node.js 22', kind: 'node', tool: 'node22', fixtures: EVERY_FIXTURE },
    { name: 'Node.js 24', kind: 'node', tool: 'node24', fixtures: EVERY_FIXTURE },
    { name: 'Bun', kind: 'bun', tool: 'bun', fixtures: EVERY_FIXTURE },
    // Permission to load native code, and to read the package's folder for the binary.
    {
        name: 'Deno',
        kind: 'deno',
        tool: 'deno',
        args: ['run', '--allow-ffi', '--allow-read'],
        fixtures: ES_MODULES,
    },
];

// What the runner does with each fixture: `typed` ones lock the keyboard, print "locked",
// and must print the press and the release of the A typed then; every one must end with
// status 0 and print nothing on standard error. `routes`, where given, names the only routes
// that run it: errors.mjs checks the README's table of errors, which the runtime can change
// and the package manager cannot.
const FIXTURES = {
    'app.js': { typed: true },
    'app.mjs': { typed: true },
    'errors.mjs': { typed: false, routes: ['npm'] },
};

module.exports = { FIXTURES, RUNTIMES };
