'use strict';

// A child process with IOManager objects in a Wayland session (fixtures/portal-client.js),
// and what the tests ask kglobalaccel about this module's shortcuts.

const { startFixture } = require('./processes');

const COMPONENT_PREFIX = 'native_io_manager_';
// lock() waits up to 5 s for each of the portal's two answers.
const CALL_TIMEOUT_MS = 15_000;

class PortalClient {
    // session: { env } of the session to run in; display: an X display for the X11 engine;
    // nodeArgs: options for node, which make another application of the same script (the
    // session token hashes the first argument); wrapper: a sandbox to run node in.
    constructor(session, { display, nodeArgs, wrapper } = {}) {
        this.process = startFixture('portal-client.js', [], { env: session.env, display, nodeArgs, wrapper });
    }

    // Runs a line and resolves with its answer; rejects when it failed.
    async call(line) {
        const from = this.process.lines.length;
        this.process.send(line);
        const answer = await this.process.waitForLine(
            (text) => text === `ok ${line}` || text.startsWith(`error ${line}: `), { from, timeoutMs: CALL_TIMEOUT_MS });
        if (answer.startsWith('error ')) throw new Error(answer.slice(`error ${line}: `.length));
        return answer;
    }

    // The events of one object so far, as { code, pressed }.
    events(object = 0) {
        return this.process.lines
            .map((line) => line.split(' '))
            .filter(([kind, index]) => kind === 'event' && Number(index) === object)
            .map(([, , code, pressed]) => ({ code: Number(code), pressed: pressed === 'true' }));
    }

    // Waits until object has had `count` events for key `code`, and returns them.
    async waitForEvents(count, code, object = 0) {
        const ofKey = () => this.events(object).filter((event) => event.code === code);
        await this.process.waitForLine(() => ofKey().length >= count);
        return ofKey();
    }

    lines() {
        return this.process.lines;
    }

    // What lock() and bind() of one object said they could not take, in call order.
    untaken(object = 0) {
        return this.process.lines
            .filter((line) => line.startsWith(`untaken ${object} `))
            .flatMap((line) => JSON.parse(line.slice(`untaken ${object} `.length)));
    }

    // Ends the process as an application ends, so that what it registered goes with it.
    async stop() {
        if (this.process.exitStatus) return;
        this.process.send('exit');
        await this.process.waitForExit();
    }
}

// A client in `session` with one object that has the bindings and is locked; it ends with
// test `t`.
async function lockedPortalClient(t, session, ...bindings) {
    const client = new PortalClient(session);
    t.after(() => client.stop());
    await client.call('new');
    for (const binding of bindings) await client.call(`0 bind ${binding}`);
    await client.call('0 lock');
    return client;
}

// The components of kglobalaccel that hold shortcuts of this module, each with its action ids
// (kglobalaccel may keep a component after its last action went).
async function registeredShortcuts(session) {
    const components = await session.globalAccel('allComponents');
    const names = [...components.matchAll(/'\/component\/([^']+)'/g)]
        .map(([, name]) => name)
        .filter((name) => name.startsWith(COMPONENT_PREFIX));
    const registered = {};
    for (const name of names) {
        const actions = await session.globalAccel('allActionsForComponent', `['${name}']`);
        const ids = [...actions.matchAll(/\['[^']*', '([^']*)'/g)].map(([, id]) => id);
        if (ids.length > 0) registered[name] = ids;
    }
    return registered;
}

module.exports = { PortalClient, lockedPortalClient, registeredShortcuts };
