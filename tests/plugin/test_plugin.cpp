// A tiny library that the tests load at run time and bind by name.
extern "C" __attribute__((visibility("default"))) int tavio_test_plugin_add(int a, int b) { return a + b; }
extern "C" __attribute__((visibility("default"))) const char* tavio_test_plugin_name() { return "test plugin"; }
