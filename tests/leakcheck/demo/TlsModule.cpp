// A module with TLS of its own, opened by the demo at run time: its block is dynamic.
thread_local int g_touches = 0;

extern "C" int leakcheck_touch_tls() { return ++g_touches; }
