'use strict';

// What each X11 desktop other than GNOME holds of the settings a lock may switch off, read from
// its real store (gsettings, the Cinnamon menu applet's file, xfconf-query, kglobalaccel over
// the bus and kwinrc, LXQt's daemon over the bus, Openbox's file), for comparing before and after.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// A command's output; a failure as a text of its own, which compares unequal to any reading.
const text = (command, args, env) => {
    try {
        return execFileSync(command, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (error) {
        return `<${command} failed: ${String(error.stderr).trim()}>`;
    }
};

// Every entry of the user's dconf database, or of those in folders (as "/org/mate/marco/").
function dconfSettings(env, folders = ['/']) {
    const settings = {};
    let section = '';
    for (const line of text('dconf', ['dump', '/'], env).split('\n')) {
        const header = /^\[(.*)\]$/.exec(line);
        if (header) section = header[1];
        else if (line.includes('=') && folders.some((folder) => `/${section}/`.startsWith(folder))) {
            const at = line.indexOf('=');
            settings[`dconf ${section}/${line.slice(0, at)}`] = line.slice(at + 1);
        }
    }
    return settings;
}

function menuKeybindings(env) {
    const folder = path.join(env.XDG_CONFIG_HOME, 'cinnamon', 'spices', 'menu@cinnamon.org');
    if (!fs.existsSync(folder)) return { 'menu applet': 'no folder' };
    return Object.fromEntries(fs.readdirSync(folder).filter((file) => /^\d+\.json$/.test(file))
        .map((file) => [`menu@cinnamon.org ${file}`,
            JSON.stringify(JSON.parse(fs.readFileSync(path.join(folder, file), 'utf8'))['overlay-key'].value)]));
}

const keybinds = (label, file) => {
    const content = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : fs.readFileSync('/etc/xdg/openbox/rc.xml', 'utf8');
    return { [label]: [...content.matchAll(/<keybind key="([^"]+)"/g)].map((match) => match[1]).join(' ') };
};

function kdeSettings(env) {
    const settings = {};
    const printed = text('gdbus', ['call', '--session', '--dest', 'org.kde.kglobalaccel', '--object-path',
        '/component/kwin', '--method', 'org.kde.kglobalaccel.Component.allShortcutInfos'], env);
    const string = String.raw`'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"`;
    const info = new RegExp(String.raw`\((?:${string}), (?:${string}), 'kwin', [^[]*\[([^\]]*)\], \[[^\]]*\]\)`, 'g');
    for (const match of printed.matchAll(info)) settings[`kwin ${match[1] ?? match[2]}`] = match[5].split(',').map(Number).filter((key) => key !== 0).join(',');
    if (Object.keys(settings).length === 0) settings['kwin allShortcutInfos'] = printed.slice(0, 200);
    settings['kwinrc Meta'] = text('kreadconfig5', ['--file', path.join(env.XDG_CONFIG_HOME, 'kwinrc'), '--group',
        'ModifierOnlyShortcuts', '--key', 'Meta', '--default', 'no entry'], env).trimEnd();
    return settings;
}

function lxqtSettings(env) {
    const printed = text('gdbus', ['call', '--session', '--dest', 'org.lxqt.global_key_shortcuts', '--object-path',
        '/daemon', '--method', 'org.lxqt.global_key_shortcuts.daemon.getAllActions'], env);
    const settings = {};
    for (const match of printed.matchAll(/(\d+): \('((?:[^'\\]|\\.)*)', '(?:[^'\\]|\\.)*', (true|false),/g)) {
        settings[`lxqt action ${match[1]}`] = `${match[2]} ${match[3]}`;
    }
    if (Object.keys(settings).length === 0) settings['lxqt getAllActions'] = printed.slice(0, 200);
    return { ...settings, ...keybinds('lxqt-rc.xml', path.join(env.XDG_CONFIG_HOME, 'openbox/lxqt-rc.xml')) };
}

function xfceSettings(env) {
    return Object.fromEntries(text('xfconf-query', ['-c', 'xfce4-keyboard-shortcuts', '-l', '-v'], env).split('\n')
        .map((line) => /^(\S+)\s+(.*)$/.exec(line)).filter(Boolean).map((match) => [`xfconf ${match[1]}`, match[2]]));
}

// Each value as gsettings reads it: a default the store does not hold reads as the default.
function gsettingsSettings(env, schemas) {
    const settings = {};
    for (const schema of schemas) {
        for (const line of text('gsettings', ['list-recursively', schema], env).split('\n')) {
            const [, key, ...value] = line.split(' ');
            if (key) settings[`${schema} ${key}`] = value.join(' ');
        }
    }
    return settings;
}

const MATE_CUSTOM = 'org.mate.control-center.keybinding:/org/mate/desktop/keybindings/custom0/';
const CINNAMON_CUSTOM = 'org.cinnamon.desktop.keybindings.custom-keybinding:/org/cinnamon/desktop/keybindings/custom-keybindings/custom0/';

// The folders of the user's dconf database that hold the settings a lock on each desktop of
// dconf may switch off: their entries alone tell a setting at its default from one set to the
// same value. (The desktops write other folders of their own, Budgie's input source one.)
const DCONF_FOLDERS = {
    mate: ['/org/mate/marco/', '/org/mate/settings-daemon/plugins/media-keys/', '/org/mate/desktop/keybindings/'],
    budgie: ['/com/solus-project/budgie-wm/', '/org/gnome/desktop/wm/keybindings/', '/org/gnome/mutter/'],
    cinnamon: ['/org/cinnamon/desktop/keybindings/'],
};

// Every setting a lock on each desktop may switch off, keyed by where it lives.
const SNAPSHOTS = {
    mate: (env) => ({ ...dconfSettings(env, DCONF_FOLDERS.mate), ...gsettingsSettings(env, ['org.mate.Marco.global-keybindings',
        'org.mate.Marco.window-keybindings', 'org.mate.SettingsDaemon.plugins.media-keys', MATE_CUSTOM]) }),
    budgie: (env) => ({ ...dconfSettings(env, DCONF_FOLDERS.budgie), ...gsettingsSettings(env, ['com.solus-project.budgie-wm',
        'org.gnome.desktop.wm.keybindings', 'org.gnome.mutter', 'org.gnome.mutter.keybindings']) }),
    cinnamon: (env) => ({ ...dconfSettings(env, DCONF_FOLDERS.cinnamon), ...gsettingsSettings(env, ['org.cinnamon.desktop.keybindings.wm',
        'org.cinnamon.desktop.keybindings.media-keys', 'org.cinnamon.desktop.keybindings', CINNAMON_CUSTOM]),
    ...menuKeybindings(env) }),
    xfce: xfceSettings,
    kde: kdeSettings,
    lxqt: lxqtSettings,
    openbox: (env) => keybinds('rc.xml', path.join(env.XDG_CONFIG_HOME, 'openbox/rc.xml')),
};

// The user's own shortcuts a lock on Super+J frees: a custom shortcut of each desktop that has them.
function userSetUp(name, env) {
    const gs = (...args) => text('gsettings', ['set', ...args], env);
    if (name === 'mate') {
        const schema = MATE_CUSTOM;
        gs(schema, 'name', "'Test'"); gs(schema, 'action', "'true'"); gs(schema, 'binding', "'<Mod4>j'");
    }
    if (name === 'cinnamon') {
        const schema = CINNAMON_CUSTOM;
        gs(schema, 'name', "'Test'"); gs(schema, 'command', "'true'"); gs(schema, 'binding', "['<Super>j']");
        gs('org.cinnamon.desktop.keybindings', 'custom-list', "['custom0', '__dummy__']");
    }
}

// What differs between two readings, one line a setting.
function diff(before, after) {
    const lost = [];
    for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
        if (before[key] !== after[key]) lost.push(`${key}: ${before[key]} -> ${after[key]}`);
    }
    return lost;
}

// A desktop registers some shortcuts a while after it has taken its first ones (KWin's effects
// register theirs once compositing runs), so the settings read before a lock wait until they
// read the same a second apart.
async function settled(settings, name) {
    let last = settings();
    for (const deadline = Date.now() + 20000; Date.now() < deadline;) {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const now = settings();
        if (diff(last, now).length === 0) return;
        last = now;
    }
    throw new Error(`${name}'s settings still change 20 s after it started`);
}

module.exports = { DCONF_FOLDERS, SNAPSHOTS, dconfSettings, diff, settled, userSetUp };
