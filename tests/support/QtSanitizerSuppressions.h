#pragma once
// Include once, in the main() file of a test program that runs Qt. The
// system's Qt libraries are not built with the thread sanitizer, so the
// ordering their own locks and thread pool give (queued calls, the image
// workers of a large window) is invisible to it and shows up as races inside
// them. Reports with a frame in those libraries are suppressed; races wholly
// in our code are still reported.
#if defined(__SANITIZE_THREAD__)
#define QUILLON_QT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLON_QT_TSAN 1
#endif
#endif

#ifdef QUILLON_QT_TSAN
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n";
}
#endif
