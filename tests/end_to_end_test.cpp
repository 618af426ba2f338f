int x_end_to_end;
