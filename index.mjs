// The ES module entry: Node cannot see the names of a CommonJS module that builds its exports
// at run time, so they are named here. Both entries share the one loaded binary.
import binding from './index.js';

export const { IOManager, setDiagnostics, Keys, parseBinding } = binding;
export default binding;
