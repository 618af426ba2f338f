int x_number;
