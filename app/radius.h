#ifndef QDL_RADIUS_H
#define QDL_RADIUS_H

double parse_radius(const char *text);

#endif
