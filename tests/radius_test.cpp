int x_radius;
