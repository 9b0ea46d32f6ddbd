'use strict';

// Waits for something that the owner of `waiters` announces by calling every function in the
// set. check(done, fail) runs at once and after each announcement; it calls done(value) or
// fail(error) once the outcome is known. After timeoutMs the wait fails with timeoutError().
function waitUntil(waiters, { check, timeoutMs, timeoutError }) {
    return new Promise((resolve, reject) => {
        const finish = () => {
            clearTimeout(timer);
            waiters.delete(recheck);
        };
        const done = (value) => {
            finish();
            resolve(value);
        };
        const fail = (error) => {
            finish();
            reject(error);
        };
        const recheck = () => check(done, fail);
        const timer = setTimeout(() => fail(timeoutError()), timeoutMs);
        waiters.add(recheck);
        recheck();
    });
}

module.exports = { waitUntil };
