// Under the address sanitizer, the leak check at exit leaves out what the system's font
// library keeps for the life of the process (Qt loads it to lay out text); every leak of
// our own code is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
