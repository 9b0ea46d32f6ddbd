'use strict';

// A private X server for the tests, the demo and the benchmarks, and key injection into it
// through XTest (xdotool).

const { spawn, execFile, execFileSync } = require('node:child_process');

const READY_TIMEOUT_MS = 10_000;
const STOP_TIMEOUT_MS = 5_000;

// Xvfb picks a free display itself (-displayfd), so parallel sessions never race for one.
// -noreset keeps the keyboard state and the server alive between clients. maxClients: the
// server's client limit, where a test needs to reach it.
function startXSession({ screen = '1024x768x24', timeoutMs = READY_TIMEOUT_MS, maxClients } = {}) {
    const limit = maxClients === undefined ? [] : ['-maxclients', String(maxClients)];
    const xvfb = spawn(
        'Xvfb',
        ['-displayfd', '3', '-nolisten', 'tcp', '-noreset', '-screen', '0', screen, ...limit],
        { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
    );
    let stderr = '';
    xvfb.stderr.setEncoding('utf8');
    xvfb.stderr.on('data', (chunk) => {
        stderr = (stderr + chunk).slice(-4000);
    });
    const exited = new Promise((resolve) => {
        xvfb.once('exit', (code, signal) => resolve({ code, signal }));
    });
    // A test that dies before stop() must not leave its server behind.
    const killOnExit = () => xvfb.kill('SIGKILL');
    process.once('exit', killOnExit);

    const ready = new Promise((resolve, reject) => {
        let announced = '';
        const fail = (reason) => {
            clearTimeout(timer);
            xvfb.kill('SIGKILL');
            reject(new Error(`Xvfb did not start: ${reason}\n${stderr}`));
        };
        const timer = setTimeout(() => fail(`no display after ${timeoutMs} ms`), timeoutMs);
        const onExit = (code, signal) => fail(`exited with ${signal ?? code}`);
        xvfb.once('error', (error) => fail(error.message));
        xvfb.once('exit', onExit);
        xvfb.stdio[3].setEncoding('utf8');
        xvfb.stdio[3].on('data', (chunk) => {
            announced += chunk;
            if (!announced.includes('\n')) {
                return;
            }
            clearTimeout(timer);
            xvfb.removeListener('exit', onExit);
            xvfb.stdio[3].destroy();
            resolve(`:${announced.trim()}`);
        });
    });

    return ready.then((display) => {
        // The server must not keep the owner's event loop alive; stop() or exit ends it.
        xvfb.unref();
        xvfb.stderr.unref?.();
        let stopping = null;
        const stop = () => {
            stopping ??= (async () => {
                xvfb.kill('SIGTERM');
                const timer = setTimeout(() => xvfb.kill('SIGKILL'), STOP_TIMEOUT_MS);
                await exited;
                clearTimeout(timer);
                process.removeListener('exit', killOnExit);
            })();
            return stopping;
        };
        // Stop a session only when no IOManager uses it any more: Xlib ends a process whose
        // X server goes away.
        return { display, pid: xvfb.pid, stop };
    });
}

function environmentFor(display) {
    return { ...process.env, DISPLAY: display };
}

// Runs an X client (xdotool, xset, setxkbmap, xmodmap) against the display; resolves with its
// output once it has ended.
function xClient(display, command, ...args) {
    return new Promise((resolve, reject) => {
        execFile(command, args, { env: environmentFor(display) }, (error, stdout, stderr) => {
            if (error) {
                const reason = stderr || error.message;
                reject(new Error(`${command} ${args.join(' ')} failed: ${reason}`));
                return;
            }
            resolve(stdout);
        });
    });
}

// xdotool's key names are X keysym names and case-sensitive: Shift_L, Control_R, Num_Lock.
function xdotool(display, ...args) {
    return xClient(display, 'xdotool', ...args);
}

// Blocks the JavaScript thread while the keys go out, for tests that need it busy meanwhile.
function xdotoolSync(display, ...args) {
    return execFileSync('xdotool', args, { env: environmentFor(display), encoding: 'utf8' });
}

module.exports = { startXSession, xClient, xdotool, xdotoolSync };
