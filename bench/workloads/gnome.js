'use strict';

// Construction, lock and unlock on a simulated GNOME desktop, where each runs gsettings five
// times (real gsettings, keyfile backend). Started by run.js with that desktop's environment.

const { IOManager } = require('../..');
const { median, report } = require('./common');

function timeMs(action) {
    const start = process.hrtime.bigint();
    action();
    return Number(process.hrtime.bigint() - start) / 1e6;
}

const ROUNDS = 10;
const construction = [];
const lock = [];
const unlock = [];
for (let i = 0; i < ROUNDS; i++) {
    let io;
    construction.push(timeMs(() => {
        io = new IOManager();
    }));
    lock.push(timeMs(() => io.lock()));
    unlock.push(timeMs(() => io.unlock()));
}
report({ gnome: { constructionMs: median(construction), lockMs: median(lock), unlockMs: median(unlock) } });
