#ifndef QDL_BANNER_H
#define QDL_BANNER_H

/*
 * The name and version that the usage text, the report and the file carry.
 * The version is the project's, which the build defines from
 * CMakeLists.txt, so that the tool and its release files agree.
 */
#ifndef QDL_VERSION
#error "QDL_VERSION is defined by the build"
#endif
#define QDL_PRODUCT "Quendrel " QDL_VERSION " (Lite)"

#endif
