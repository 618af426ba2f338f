#ifndef QDL_BANNER_H
#define QDL_BANNER_H

/* The name and version that the usage text, the report and the file carry. */
#define QDL_PRODUCT "Quendrel 1.2 (Lite)"

#endif
