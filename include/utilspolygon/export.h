/* utilspolygon: the export macro of the public headers, written once for both of them. */
#ifndef UTILSPOLYGON_EXPORT_H
#define UTILSPOLYGON_EXPORT_H

/* UTILSPOLYGON_API marks what the shared library exports: on Windows dllexport while the library is
   built, dllimport for its users, nothing for users of the static archive (UTILSPOLYGON_STATIC);
   elsewhere default visibility, as the library hides everything else. A build may define it first. */
#ifndef UTILSPOLYGON_API
#if defined(_WIN32)
#if defined(UTILSPOLYGON_BUILD)
#define UTILSPOLYGON_API __declspec(dllexport)
#elif defined(UTILSPOLYGON_STATIC)
#define UTILSPOLYGON_API
#else
#define UTILSPOLYGON_API __declspec(dllimport)
#endif
#else
#define UTILSPOLYGON_API __attribute__((visibility("default")))
#endif
#endif

#endif
