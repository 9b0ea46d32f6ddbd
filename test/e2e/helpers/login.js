'use strict';

// The module's records of what a lock will give back, and the autostart entry that gives them
// back at the next login, as a desktop's session manager would find and run it.

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const ENTRY = 'native-io-manager-restore.desktop';

const recordFolder = (env) => path.join(env.XDG_STATE_HOME, 'native-io-manager');
const entryPath = (env) => path.join(env.XDG_CONFIG_HOME, 'autostart', ENTRY);

// The records in the folder, by file name: [{ name, mode }].
function records(env) {
    const folder = recordFolder(env);
    if (!fs.existsSync(folder)) return [];
    return fs.readdirSync(folder)
        .filter((name) => name.endsWith('.record'))
        .map((name) => ({ name, mode: fs.statSync(path.join(folder, name)).mode & 0o777 }));
}

// A string value of a desktop entry as its reader takes it, then the Exec line split into
// arguments as desktop entry files have them: double quotes group, and in them a
// backslash escapes '"', '`', '$' and '\'; '%%' is a '%'.
function execArguments(value) {
    const unescaped = value.replace(/\\([\\sntr])/g, (_, c) =>
        ({ '\\': '\\', s: ' ', n: '\n', t: '\t', r: '\r' })[c]);
    const args = [];
    let current = null;
    let quoted = false;
    for (let i = 0; i < unescaped.length; i += 1) {
        const c = unescaped[i];
        if (quoted) {
            if (c === '\\' && '"`$\\'.includes(unescaped[i + 1])) {
                current += unescaped[(i += 1)];
            } else if (c === '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c === ' ') {
            if (current !== null) args.push(current);
            current = null;
        } else if (c === '"') {
            quoted = true;
            current ??= '';
        } else {
            current = (current ?? '') + c;
        }
    }
    if (current !== null) args.push(current);
    return args.map((arg) => arg.replace(/%%/g, '%'));
}

// Runs the entry's command as the session manager of a login with `env` would: { code,
// stdout, stderr }.
function runLoginEntry(env) {
    const text = fs.readFileSync(entryPath(env), 'utf8');
    const exec = text.split('\n').find((line) => line.startsWith('Exec='));
    const [command, ...args] = execArguments(exec.slice('Exec='.length));
    return new Promise((resolve) => {
        execFile(command, args, { env, encoding: 'utf8', timeout: 30_000 }, (error, stdout, stderr) => {
            resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr });
        });
    });
}

module.exports = { entryPath, execArguments, recordFolder, records, runLoginEntry };
