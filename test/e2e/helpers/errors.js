'use strict';

// The errors bind and unbind throw, as { name, message } for assert.throws and for the
// outcomes that child processes report.

// Node-API's words for a failed conversion, which the module throws after its own checks.
const NUMBER_EXPECTED = { name: 'TypeError', message: 'A number was expected' };
const ARRAY_EXPECTED = { name: 'Error', message: 'An array was expected' };
const NOT_AN_OBJECT = { name: 'TypeError', message: 'Cannot convert undefined or null to object' };
const NOT_A_FUNCTION = { name: 'Error', message: 'Invalid argument' };

const alreadyBound = (code) => ({ name: 'TypeError', message: `Key ${code} is already bound.` });
const alreadyUnbound = (code) => ({
    name: 'TypeError',
    message: `Key ${code} is already unbinded.`,
});
const keyAmongModifiers = (code) => ({
    name: 'TypeError',
    message: `key '${code}' is already defined in modifierKeys list.`,
});
const notAModifier = (code) => ({
    name: 'TypeError',
    message: `Modifier key ${code}can't be converted into modifier mask! It's not handled key!`,
});

// The error as the tables write it; the constructor's name, since a thrown error's own
// `name` property may say something else.
function describeError(error) {
    return { name: error?.constructor?.name, message: error?.message };
}

module.exports = {
    NUMBER_EXPECTED,
    ARRAY_EXPECTED,
    NOT_AN_OBJECT,
    NOT_A_FUNCTION,
    alreadyBound,
    alreadyUnbound,
    keyAmongModifiers,
    notAModifier,
    describeError,
};
