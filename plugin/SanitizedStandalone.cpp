// Built into the Standalone app only in the sanitized build (scripts/sanitize).

/** The app's AddressSanitizer defaults, read before anything else runs (the options given in the
    environment come after them and may override them). Allocation stacks are unwound through the
    frames of libraries built without frame pointers: the only frame that marks libjack's blocks,
    allocated while ALSA loads its JACK plug-in and lost when ALSA unloads it, is ALSA's loader
    below libjack's own frames, and the leak suppressions match on it. The sanitizer runtime
    finds this function in the app's exported symbols. */
extern "C" __attribute__ ((visibility ("default"), used)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
