int x_declaration;
