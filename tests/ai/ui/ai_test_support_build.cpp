// The AI tests' shared support (generated models, fixture) built into the window tests too.
#include "../ai_test_support.cpp"
