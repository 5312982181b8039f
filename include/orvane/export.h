// Export macro: the library is built with hidden visibility; only what carries ORVANE_API is public.
// ORVANE_STATIC (set by the CMake package and orvane.pc of the static form) means nothing is imported.
#pragma once

#if defined(_WIN32) && defined(ORVANE_STATIC)
#  define ORVANE_API
#elif defined(_WIN32)
#  if defined(ORVANE_BUILDING)
#    define ORVANE_API __declspec(dllexport)
#  else
#    define ORVANE_API __declspec(dllimport)
#  endif
#else
#  define ORVANE_API __attribute__((visibility("default")))
#endif
