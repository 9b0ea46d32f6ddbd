'use strict';

// The module of the AddressSanitizer test tree (build/asan), and what a process needs to load it.

const { execFileSync } = require('node:child_process');
const path = require('node:path');

const { REPOSITORY } = require('./processes');

const ASAN_MODULE = path.join(REPOSITORY, 'build/asan/native-io-manager.node');

// The AddressSanitizer runtime that the instrumented module itself links. Node itself is not
// instrumented: the runtime comes first, and Node's own allocations left at exit are none of
// the tests' business.
function asanEnvironment() {
    const libraries = execFileSync('ldd', [ASAN_MODULE], { encoding: 'utf8' });
    const [, runtime] = libraries.match(/libasan\.so\S* => (\S+)/) ?? [];
    if (!runtime) throw new Error(`${ASAN_MODULE} links no AddressSanitizer runtime:\n${libraries}`);
    return { LD_PRELOAD: runtime, ASAN_OPTIONS: 'detect_leaks=0' };
}

module.exports = { ASAN_MODULE, asanEnvironment };
