'use strict';

module.exports = require('./build/Release/native-io-manager.node');
