// A shared object without any entry point: morvel ignores it and says what a module exports.
extern "C" int NotAnEntryPoint() { return 0; }
