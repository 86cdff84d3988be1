// The translation unit that precompiles the headers every test includes
// (gtest, gmock and the standard library's most used parts); the tests
// reuse its precompiled header. It holds no code of its own.
