// Stand-in for the glue: records whether the bridge was there before the first script ran.
window.fixtureSawBridge = typeof window.__ORVEL__ === 'object' && typeof window.__ORVEL__.invoke === 'function';
