'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { REPOSITORY } = require('./helpers/processes');
const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { useXSession } = require('./helpers/session');

const x = useXSession();

const METHODS = ['lock', 'unlock', 'bind', 'unbind'];

describe('the JavaScript surface', () => {
    test('the package exports the class IOManager, setDiagnostics, Keys and parseBinding', () => {
        const exported = require(REPOSITORY);
        assert.deepEqual(Object.keys(exported), ['IOManager', 'setDiagnostics', 'Keys', 'parseBinding']);
        assert.equal(typeof exported.IOManager, 'function');
        assert.equal(exported.IOManager.name, 'IOManager');
    });

    test('the prototype holds exactly the four methods, none of them enumerable, writable or configurable', () => {
        const { prototype } = x.IOManager;
        assert.deepEqual(
            Object.getOwnPropertyNames(prototype).sort(),
            [...METHODS, 'constructor'].sort(),
        );
        assert.deepEqual(Object.keys(prototype), []);
        for (const name of METHODS) {
            const descriptor = Object.getOwnPropertyDescriptor(prototype, name);
            assert.equal(typeof descriptor.value, 'function', name);
            const { enumerable, writable, configurable } = descriptor;
            assert.deepEqual(
                { enumerable, writable, configurable },
                { enumerable: false, writable: false, configurable: false },
                name,
            );
        }
    });

    test('calling IOManager without new throws a TypeError', () => {
        assert.throws(() => x.IOManager(), {
            name: 'TypeError',
            message: "Class constructors cannot be invoked without 'new'",
        });
    });

    test('a method called on another object throws a TypeError', () => {
        for (const name of METHODS) {
            const method = x.IOManager.prototype[name];
            assert.throws(() => method.call({}, { key: 65 }, () => {}), TypeError, name);
        }
    });

    test('assigning a method on an instance throws in strict mode and leaves the method in place', async (t) => {
        const manager = x.openManager(t);
        const { io } = manager;
        const replacement = () => {
            throw new Error('the replacement ran');
        };
        for (const name of METHODS) {
            assert.throws(() => {
                io[name] = replacement;
            }, TypeError);
            assert.equal(io[name], x.IOManager.prototype[name]);
        }
        assert.deepEqual(Object.keys(io), []);

        // The methods still do their work.
        const log = new EventLog();
        manager.bind({ key: 65 }, log.callback);
        io.lock();
        await x.keys.tap('a');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
    });

    test('lock and bind return what they could not take, a new empty array each time; unlock and unbind return undefined', (t) => {
        const { io } = x.openManager(t);
        const results = [
            io.unlock(),
            io.bind({ key: 66 }, () => {}),
            io.lock(),
            io.lock(),
            io.bind({ key: 65 }, () => {}),
            io.unbind({ key: 65 }),
            io.unbind({ key: 66 }),
            io.unlock(),
            io.unlock(),
        ];
        assert.deepEqual(results, [undefined, [], [], [], [], undefined, undefined, undefined, undefined]);
        assert.notEqual(results[2], results[3]);
    });

    test('extra arguments are ignored', async (t) => {
        const manager = x.openManager(t, 1, 2);
        const { io } = manager;
        const log = new EventLog();
        io.bind({ key: 65 }, log.callback, 'extra', 3);
        io.bind({ key: 66 }, () => {}, () => {});
        io.unbind({ key: 66 }, { key: 65 });
        io.lock(1);

        await x.keys.tap('a');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));

        io.unlock('everything');
        const mark = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await x.keysReceivedSince(mark), ['a']);
        io.unbind({ key: 65 }, 'extra');
        assert.throws(() => io.unbind({ key: 65 }), { message: 'Key 65 is already unbinded.' });
        await quietPeriod();
        assert.equal(log.events.length, 2);
    });

    test('each instance has its own bindings and its own lock', async (t) => {
        const first = x.openManager(t);
        const second = x.openManager(t);
        const firstLog = new EventLog('first');
        const secondLog = new EventLog('second');
        first.bind({ key: 65 }, firstLog.callback);
        // Not "already bound": the tables are separate.
        second.bind({ key: 65 }, secondLog.callback);
        second.io.lock();

        await x.keys.tap('a');
        assert.deepEqual(await secondLog.waitFor(2), pressAndRelease(65));
        await quietPeriod();
        assert.deepEqual(firstLog.events, []);
    });
});
