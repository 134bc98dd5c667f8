/* A library with one exported function and no state, so the loader can unload it at once. */
int tavProbeValue(void) { return TAV_PROBE_VALUE; }
