int x_geometry;
