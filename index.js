'use strict';

// node-gyp-build takes build/Release when there is one (a clone, or an installation whose
// prebuilt binary did not load, so the install script built it), else the prebuilt binary
// in prebuilds/<platform>-<arch>/.
module.exports = require('node-gyp-build')(__dirname);
