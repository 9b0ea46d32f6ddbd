'use strict';

// The runtimes a user's program runs in, each with the fixtures it runs: the CommonJS program
// and the ES module. Deno takes a .js file of a project without "type" for an ES module, so
// it runs only the latter.

const RUNTIMES = [
    { name: 'Node.js 18', kind: 'node', tool: 'node18', fixtures: ['app.js', 'app.mjs'] },
    { name: 'Node.js 20', kind: 'node', tool: 'node20', fixtures: ['app.js', 'app.mjs'] },
    { name: 'Node.js 22', kind: 'node', tool: 'node22', fixtures: ['app.js', 'app.mjs'] },
    { name: 'Node.js 24', kind: 'node', tool: 'node24', fixtures: ['app.js', 'app.mjs'] },
    { name: 'Bun', kind: 'bun', tool: 'bun', fixtures: ['app.js', 'app.mjs'] },
    // Permission to load native code, and to read the package's folder for the binary.
    {
        name: 'Deno',
        kind: 'deno',
        tool: 'deno',
        args: ['run', '--allow-ffi', '--allow-read'],
        fixtures: ['app.mjs'],
    },
];

// What the runner does with each fixture: `typed` ones lock the keyboard, print "locked",
// and must print the press and the release of the A typed then; every one must end with
// status 0 and print nothing on standard error.
const FIXTURES = {
    'app.js': { typed: true },
    'app.mjs': { typed: true },
};

module.exports = { FIXTURES, RUNTIMES };
